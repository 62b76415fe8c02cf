/*
 * Adapts the two halves of an in-memory pipe to ByteReader and ByteWriter, so that a connection
 * runs over a pipe as it does over a socket. The factories move a half into a wrapper, and the
 * wrapper hands a copy of it to a free coroutine for each operation. A read's count passes through
 * unchanged, while a write the pipe reports as unsuccessful becomes a broken-pipe error.
 */
#include "transport/byte_stream.h"

namespace tavolen::transport {

using runtime::Awaitable;

namespace {

// The half is taken by value, so the coroutine frame owns its copy and never points back at the
// wrapper. The span owns nothing: the caller's buffer must stay alive until the read completes.
Awaitable<std::expected<std::size_t, base::IoError>> read_from_pipe(runtime::ReadHalf half,
                                                                    std::span<char> out) {
  std::size_t count = co_await half.read_some(out);
  co_return count;
}

Awaitable<std::expected<void, base::IoError>> write_to_pipe(runtime::WriteHalf half,
                                                            std::span<const char> data) {
  bool written = co_await half.write_all(data);
  if (!written) co_return std::unexpected(base::IoError::broken_pipe());
  co_return std::expected<void, base::IoError>{};
}

class PipeReader final : public ByteReader {
 public:
  explicit PipeReader(runtime::ReadHalf half) : half_(std::move(half)) {}
  Awaitable<std::expected<std::size_t, base::IoError>> read_some(std::span<char> out) override {
    return read_from_pipe(half_, out);
  }

 private:
  runtime::ReadHalf half_;
};

class PipeWriter final : public ByteWriter {
 public:
  explicit PipeWriter(runtime::WriteHalf half) : half_(std::move(half)) {}
  Awaitable<std::expected<void, base::IoError>> write_all(std::span<const char> data) override {
    return write_to_pipe(half_, data);
  }
  // The pipe hands bytes to the peer as they are written.
  Awaitable<std::expected<void, base::IoError>> flush() override {
    return detail::nothing_to_flush();
  }

 private:
  runtime::WriteHalf half_;
};

}  // namespace

std::unique_ptr<ByteReader> pipe_reader(runtime::ReadHalf half) {
  return std::make_unique<PipeReader>(std::move(half));
}

std::unique_ptr<ByteWriter> pipe_writer(runtime::WriteHalf half) {
  return std::make_unique<PipeWriter>(std::move(half));
}

}  // namespace tavolen::transport
