#include "tools/core_host/stdio_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/io_error_of.h"

namespace tavolen::tools {

namespace {

class FdReader final : public transport::ByteReader {
 public:
  FdReader(int fd, runtime::BlockingPool& pool)
      : fd_(fd), pool_(pool), buffer_(std::make_shared<std::vector<char>>(kChunkBytes)) {}

  runtime::Awaitable<std::expected<std::size_t, base::IoError>> read_some(
      std::span<char> out) override {
    // The read fills a buffer the pool thread co-owns: should this task be
    // aborted mid-read, the thread still has somewhere valid to write.
    const std::size_t wanted = std::min(out.size(), buffer_->size());
    auto work = [fd = fd_, buffer = buffer_, wanted] {
      return base::read_some(fd, std::span<char>(buffer->data(), wanted));
    };
    const auto count = co_await pool_.run(std::move(work));
    if (!count) co_return std::unexpected(base::io_error_of(count.error()));
    std::copy_n(buffer_->data(), *count, out.data());
    co_return *count;
  }

 private:
  static constexpr std::size_t kChunkBytes = std::size_t{64} * 1024;

  int fd_;
  runtime::BlockingPool& pool_;
  std::shared_ptr<std::vector<char>> buffer_;
};

class FdWriter final : public transport::ByteWriter {
 public:
  FdWriter(int fd, runtime::BlockingPool& pool, std::shared_ptr<OutputProgress> progress)
      : fd_(fd), pool_(pool), progress_(std::move(progress)) {}

  runtime::Awaitable<std::expected<void, base::IoError>> write_all(
      std::span<const char> data) override {
    // A copy the pool thread owns, for the same reason as the reader's buffer.
    auto work = [fd = fd_, bytes = std::make_shared<std::string>(data.begin(), data.end())] {
      return base::write_all(fd, *bytes);
    };
    const auto written = co_await pool_.run(std::move(work));
    if (!written) {
      progress_->write_failed();
      co_return std::unexpected(base::io_error_of(written.error()));
    }
    co_return std::expected<void, base::IoError>{};
  }

  // Writes reach the descriptor directly.
  runtime::Awaitable<std::expected<void, base::IoError>> flush() override {
    co_return std::expected<void, base::IoError>{};
  }

  void frames_written(std::size_t /*frames*/, std::size_t replies) override {
    progress_->replies_flushed(replies);
  }

 private:
  int fd_;
  runtime::BlockingPool& pool_;
  std::shared_ptr<OutputProgress> progress_;
};

using Descriptor = boost::asio::posix::stream_descriptor;

// Pipes and sockets can be waited on for readiness, so they are read and
// written on the runtime itself, without a hop to a pool thread and back
// for every frame; regular files (and anything else) cannot.
bool pollable(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return false;
  return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
}

// A descriptor of its own, so the runtime may close it without closing the
// process's standard streams.
Descriptor own_descriptor(const runtime::Executor& executor, int fd) {
  return Descriptor(executor, ::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

class PolledWriter final : public transport::ByteWriter {
 public:
  PolledWriter(Descriptor descriptor, std::shared_ptr<OutputProgress> progress)
      : descriptor_(std::move(descriptor)), progress_(std::move(progress)) {}

  runtime::Awaitable<std::expected<void, base::IoError>> write_all(
      std::span<const char> data) override {
    auto writing = transport::detail::write_all_to(descriptor_, data);
    auto written = co_await std::move(writing);
    if (!written) progress_->write_failed();
    co_return written;
  }

  runtime::Awaitable<std::expected<void, base::IoError>> flush() override {
    co_return std::expected<void, base::IoError>{};
  }

  void frames_written(std::size_t /*frames*/, std::size_t replies) override {
    progress_->replies_flushed(replies);
  }

 private:
  Descriptor descriptor_;
  std::shared_ptr<OutputProgress> progress_;
};

}  // namespace

OutputProgress::OutputProgress() {
  auto [sender, receiver] = runtime::channel<Wakeup>(runtime::Executor{}, 1);
  notify_ = std::move(sender);
  changes_ = std::move(receiver);
}

void OutputProgress::replies_flushed(std::uint64_t count) {
  replies_flushed_ += count;
  wake();
}

void OutputProgress::write_failed() {
  failed_ = true;
  wake();
}

void OutputProgress::wake() {
  // A full queue already holds a wakeup the waiter has yet to take.
  Wakeup wakeup;
  notify_.try_send(wakeup);
}

std::unique_ptr<transport::ByteReader> fd_reader(int fd, const runtime::Executor& executor,
                                                 runtime::BlockingPool& pool) {
  if (pollable(fd)) {
    return std::make_unique<transport::AsioStreamReader<Descriptor>>(own_descriptor(executor, fd));
  }
  return std::make_unique<FdReader>(fd, pool);
}

std::unique_ptr<transport::ByteWriter> fd_writer(int fd, const runtime::Executor& executor,
                                                 runtime::BlockingPool& pool,
                                                 std::shared_ptr<OutputProgress> progress) {
  if (pollable(fd)) {
    return std::make_unique<PolledWriter>(own_descriptor(executor, fd), std::move(progress));
  }
  return std::make_unique<FdWriter>(fd, pool, std::move(progress));
}

}  // namespace tavolen::tools
