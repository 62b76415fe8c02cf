/*
 * Connects two in-memory ends through a pair of ring buffers, one for each direction. A write
 * copies what fits, wakes a reader and parks while the ring is full; a read takes what is there,
 * wakes a writer and parks while the ring is empty. Each direction has its own mutex, which guards
 * its buffer, closed flags and both wait lists. Closing either side wakes all who wait on the
 * opposite one, so they can see the flag.
 */
#include "runtime/duplex_pipe.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "runtime/wait_list.h"

namespace tavolen::runtime {

namespace detail {

// One direction of the pipe: a ring buffer with one writing and one reading end.
struct PipeDirection {
  // A capacity of zero becomes 1, since the index arithmetic divides by it and a ring without room
  // would stall every write.
  explicit PipeDirection(std::size_t capacity) : buffer(capacity == 0 ? 1 : capacity) {}

  std::size_t capacity() const { return buffer.size(); }
  std::size_t room() const { return capacity() - size; }

  // Copies as much of `data` as fits; returns the count.
  std::size_t push(std::span<const char> data) {
    // With capacity 8, head 6 and size 1, pushing 4 bytes gives tail 7: one byte goes to index 7
    // and three wrap to index 0. The caller must hold the mutex, as for `pop`.
    std::size_t count = std::min(data.size(), room());
    std::size_t tail = (head + size) % capacity();
    std::size_t first = std::min(count, capacity() - tail);
    std::memcpy(buffer.data() + tail, data.data(), first);
    std::memcpy(buffer.data(), data.data() + first, count - first);
    size += count;
    return count;
  }

  std::size_t pop(std::span<char> out) {
    std::size_t count = std::min(out.size(), size);
    std::size_t first = std::min(count, capacity() - head);
    std::memcpy(out.data(), buffer.data() + head, first);
    std::memcpy(out.data() + first, buffer.data(), count - first);
    head = (head + count) % capacity();
    size -= count;
    return count;
  }

  void close_writer() {
    // Declared before the lock, so it is destroyed after the mutex is released.
    Wakeups wakeups;
    std::lock_guard lock(mutex);
    writer_closed = true;
    readers.wake_all(wakeups);
  }

  void close_reader() {
    Wakeups wakeups;
    std::lock_guard lock(mutex);
    reader_closed = true;
    writers.wake_all(wakeups);
  }

  std::mutex mutex;
  std::vector<char> buffer;
  std::size_t head = 0;
  std::size_t size = 0;
  bool writer_closed = false;
  bool reader_closed = false;
  WaitList readers;
  WaitList writers;
};

struct PipeEnd {
  PipeEnd(std::shared_ptr<PipeDirection> inbound, std::shared_ptr<PipeDirection> outbound)
      : inbound(std::move(inbound)), outbound(std::move(outbound)) {}
  PipeEnd(const PipeEnd&) = delete;
  PipeEnd& operator=(const PipeEnd&) = delete;

  std::shared_ptr<PipeDirection> inbound;
  std::shared_ptr<PipeDirection> outbound;

  ~PipeEnd() {
    inbound->close_reader();
    outbound->close_writer();
  }
};

// The coroutine owns a share of the end, so an unfinished read or write keeps that end from
// closing.
Awaitable<std::size_t> pipe_read(std::shared_ptr<PipeEnd> end, std::span<char> out) {
  if (!end || out.empty()) co_return 0;
  auto direction = end->inbound;
  for (;;) {
    {
      Wakeups wakeups;
      std::lock_guard lock(direction->mutex);
      // Buffered bytes are checked before the closed flag, so a reader gets everything written
      // before it sees the end of the stream.
      if (direction->size > 0) {
        std::size_t count = direction->pop(out);
        direction->writers.wake_one(wakeups);
        co_return count;
      }
      if (direction->writer_closed) co_return 0;
    }
    // Another reader may empty the ring between the wakeup and the next lock, so the loop checks
    // again.
    auto parked = detail::park(direction, direction->mutex, direction->readers, [&direction] {
      return direction->size > 0 || direction->writer_closed;
    });
    co_await std::move(parked);
  }
}

Awaitable<bool> pipe_write(std::shared_ptr<PipeEnd> end, std::span<const char> data) {
  if (!end) co_return false;
  auto direction = end->outbound;
  // Empty data skips the loop and reports true, even when the peer is gone.
  while (!data.empty()) {
    {
      Wakeups wakeups;
      std::lock_guard lock(direction->mutex);
      if (direction->reader_closed || direction->writer_closed) co_return false;
      std::size_t count = direction->push(data);
      if (count > 0) direction->readers.wake_one(wakeups);
      data = data.subspan(count);
      if (data.empty()) break;
    }
    auto parked = detail::park(direction, direction->mutex, direction->writers, [&direction] {
      return direction->room() > 0 || direction->reader_closed || direction->writer_closed;
    });
    co_await std::move(parked);
  }
  co_return true;
}

void pipe_shutdown_write(const std::shared_ptr<PipeEnd>& end) {
  if (end) end->outbound->close_writer();
}

}  // namespace detail

std::pair<DuplexStream, DuplexStream> duplex_pipe(const Executor& /*executor*/,
                                                  std::size_t buffer_bytes) {
  auto a_to_b = std::make_shared<detail::PipeDirection>(buffer_bytes);
  auto b_to_a = std::make_shared<detail::PipeDirection>(buffer_bytes);
  // The directions are crossed: what one end writes is what the other reads.
  auto a = std::make_shared<detail::PipeEnd>(b_to_a, a_to_b);
  auto b = std::make_shared<detail::PipeEnd>(a_to_b, b_to_a);
  return {DuplexStream(std::move(a)), DuplexStream(std::move(b))};
}

}  // namespace tavolen::runtime
