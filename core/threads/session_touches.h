#pragma once

#include <cstdint>
#include <memory>

#include "core/storage/db.h"
#include "core/storage/session_index.h"
#include "protocol/ids.h"
#include "runtime/executor.h"

namespace tavolen::core::threads {

// The update times that ending turns set in the session index, written
// together when they meet: a touch that arrives while a commit runs waits
// for the next one, which carries every touch queued by then in a single
// transaction. Many turns ending at once (sub-agents finishing together)
// then wait for the disk about as long as one. Touches are applied in the
// order they were made, so a thread's later touch always wins over an
// earlier one. Copies share the queue.
class SessionTouches {
 public:
  explicit SessionTouches(storage::Db db);

  // Sets the thread's update time and resumes once the commit that carries
  // it has ended, so that a list of threads read afterwards sees it. A
  // failed commit is a warning: the turn goes on without the update. The
  // commit runs on the blocking pool, and runs to its end even when the
  // awaiting task is dropped meanwhile.
  runtime::Awaitable<void> touch(protocol::ThreadId thread_id, std::int64_t updated_at) const;

  // How many touches have been made and not yet committed (queued or in the
  // commit running now).
  std::uint64_t uncommitted() const;

 private:
  class Queue;
  static runtime::Awaitable<void> queue_and_commit(std::shared_ptr<Queue> queue,
                                                   storage::SessionTouch touch);

  std::shared_ptr<Queue> queue_;
};

}  // namespace tavolen::core::threads
