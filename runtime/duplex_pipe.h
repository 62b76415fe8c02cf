#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <utility>

#include "runtime/executor.h"

namespace tavolen::runtime {

namespace detail {
struct PipeEnd;
Awaitable<std::size_t> pipe_read(std::shared_ptr<PipeEnd> end, std::span<char> out);
Awaitable<bool> pipe_write(std::shared_ptr<PipeEnd> end, std::span<const char> data);
void pipe_shutdown_write(const std::shared_ptr<PipeEnd>& end);
}  // namespace detail

// The reading side of one pipe end, usable from a task of its own.
class ReadHalf {
 public:
  ReadHalf() = default;
  explicit ReadHalf(std::shared_ptr<detail::PipeEnd> end) : end_(std::move(end)) {}

  // Reads what is buffered (at most out.size() bytes), waiting while nothing
  // is. 0 means end of stream: the peer shut its write side or was dropped,
  // and everything it wrote has been read.
  Awaitable<std::size_t> read_some(std::span<char> out) { return detail::pipe_read(end_, out); }

 private:
  std::shared_ptr<detail::PipeEnd> end_;
};

// The writing side of one pipe end, usable from a task of its own.
class WriteHalf {
 public:
  WriteHalf() = default;
  explicit WriteHalf(std::shared_ptr<detail::PipeEnd> end) : end_(std::move(end)) {}

  // Writes every byte, waiting while the direction's buffer is full. False
  // when the peer is gone (its end dropped) or this side was shut down; how
  // much was written then is unspecified.
  Awaitable<bool> write_all(std::span<const char> data) { return detail::pipe_write(end_, data); }
  // The peer reads end of stream once it has read what is buffered.
  void shutdown_write() { detail::pipe_shutdown_write(end_); }

 private:
  std::shared_ptr<detail::PipeEnd> end_;
};

// One end of an in-memory duplex byte pipe. Move-only. Dropping the end
// (including both halves, after split) closes both directions: the peer reads
// end of stream after the buffered bytes, and its writes fail.
class DuplexStream {
 public:
  explicit DuplexStream(std::shared_ptr<detail::PipeEnd> end) : end_(std::move(end)) {}
  DuplexStream(DuplexStream&&) noexcept = default;
  DuplexStream& operator=(DuplexStream&&) noexcept = default;
  DuplexStream(const DuplexStream&) = delete;
  DuplexStream& operator=(const DuplexStream&) = delete;

  Awaitable<std::size_t> read_some(std::span<char> out) { return detail::pipe_read(end_, out); }
  Awaitable<bool> write_all(std::span<const char> data) { return detail::pipe_write(end_, data); }
  void shutdown_write() { detail::pipe_shutdown_write(end_); }

  // Two halves sharing this end; the end closes once both are dropped.
  std::pair<ReadHalf, WriteHalf> split() && {
    auto end = std::move(end_);
    return {ReadHalf(end), WriteHalf(end)};
  }

 private:
  std::shared_ptr<detail::PipeEnd> end_;
};

// Two connected ends; each direction buffers at most `buffer_bytes`.
std::pair<DuplexStream, DuplexStream> duplex_pipe(const Executor& executor,
                                                  std::size_t buffer_bytes);

}  // namespace tavolen::runtime
