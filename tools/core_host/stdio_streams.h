#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "runtime/blocking_pool.h"
#include "runtime/mpsc.h"
#include "transport/byte_stream.h"

namespace tavolen::tools {

// How far the host's output has come: replies written and flushed (the
// notifications between them are not counted), and whether a write has failed (after which nothing
// more is written). Each change wakes whoever waits on `changes` (one pending wakeup at most).
class OutputProgress {
 public:
  struct Wakeup {};

  OutputProgress();

  std::uint64_t replies_flushed() const { return replies_flushed_.load(); }
  bool failed() const { return failed_.load(); }

  void replies_flushed(std::uint64_t count);
  void write_failed();
  // Wakes the waiter without a change (a deadline has passed).
  void wake();

  // Suspends until the next change after the last one seen; none when the
  // progress can no longer change.
  runtime::Awaitable<std::optional<Wakeup>> next_change() { return changes_.recv(); }

 private:
  std::atomic<std::uint64_t> replies_flushed_{0};
  std::atomic<bool> failed_{false};
  runtime::Sender<Wakeup> notify_;
  runtime::Receiver<Wakeup> changes_;
};

// A file descriptor as a connection's readable stream. A pipe or socket is
// read on `executor` as it becomes readable; anything else (regular files,
// terminals, which readiness polling refuses) with plain blocking reads on a
// thread of `pool`.
std::unique_ptr<transport::ByteReader> fd_reader(int fd, const runtime::Executor& executor,
                                                 runtime::BlockingPool& pool);

// A file descriptor as a connection's writable stream, written with blocking
// writes on a thread of `pool`; each write marks the replies it carried as out.
std::unique_ptr<transport::ByteWriter> fd_writer(int fd, const runtime::Executor& executor,
                                                 runtime::BlockingPool& pool,
                                                 std::shared_ptr<OutputProgress> progress);

}  // namespace tavolen::tools
