#include "core/threads/session_touches.h"

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "base/log.h"
#include "runtime/blocking_pool.h"

namespace tavolen::core::threads {

// Each touch gets the next ticket as it is queued. Commits take the queue
// whole, one at a time, so every ticket up to `last_committed_` has been
// written (or dropped with its failed commit), in ticket order.
class SessionTouches::Queue {
 public:
  explicit Queue(storage::Db db) : index_(std::move(db)) {}

  // Queues the touch; its ticket.
  std::uint64_t push(storage::SessionTouch touch) {
    std::lock_guard lock(mutex_);
    queued_.push_back(std::move(touch));
    return ++last_queued_;
  }

  // Blocks until the touch of `ticket` is committed: commits what is queued
  // when no commit runs, else waits for the running one and looks again (a
  // touch queued behind a running commit goes into the next).
  void commit_through(std::uint64_t ticket) {
    std::unique_lock lock(mutex_);
    while (last_committed_ < ticket) {
      if (committing_) {
        committed_.wait(lock);
        continue;
      }
      committing_ = true;
      const auto batch = std::exchange(queued_, {});
      const std::uint64_t through = last_queued_;
      lock.unlock();
      if (auto written = index_.touch_all(batch); !written) {
        base::log().warn("session index touches failed count={} error={}", batch.size(),
                         written.error().to_string());
      }
      lock.lock();
      last_committed_ = through;
      committing_ = false;
      committed_.notify_all();
    }
  }

  std::uint64_t uncommitted() const {
    std::lock_guard lock(mutex_);
    return last_queued_ - last_committed_;
  }

 private:
  const storage::SessionIndex index_;
  mutable std::mutex mutex_;
  std::condition_variable committed_;
  std::vector<storage::SessionTouch> queued_;
  std::uint64_t last_queued_ = 0;
  std::uint64_t last_committed_ = 0;
  bool committing_ = false;
};

SessionTouches::SessionTouches(storage::Db db) : queue_(std::make_shared<Queue>(std::move(db))) {}

runtime::Awaitable<void> SessionTouches::touch(protocol::ThreadId thread_id,
                                               std::int64_t updated_at) const {
  return queue_and_commit(queue_, {std::move(thread_id), updated_at});
}

// A coroutine of its own that holds the queue, so that once started it needs
// nothing of the SessionTouches that made it.
runtime::Awaitable<void> SessionTouches::queue_and_commit(std::shared_ptr<Queue> queue,
                                                          storage::SessionTouch touch) {
  const std::uint64_t ticket = queue->push(std::move(touch));
  // The job owns the queue: it runs to its end even if this task is dropped.
  auto commit = [queue, ticket] { queue->commit_through(ticket); };
  auto committing = runtime::default_blocking_pool().run(std::move(commit));
  co_await std::move(committing);
}

std::uint64_t SessionTouches::uncommitted() const { return queue_->uncommitted(); }

}  // namespace tavolen::core::threads
