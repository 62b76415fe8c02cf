/*
 * Runs a stored function once, on the caller's thread or a pool's, and publishes its end through a
 * mutex-guarded flag that parked coroutines wait on.
 */
#include "runtime/deferred_work.h"

#include <utility>

namespace tavolen::runtime {

DeferredWork::DeferredWork(std::function<void()> steps) : steps_(std::move(steps)) {}

void DeferredWork::run() {
  // If the steps throw, `call_once` stays open and `finished` stays false, so a later call tries
  // again.
  std::call_once(once_, [this] {
    if (steps_) steps_();
    // What the steps held goes with them.
    steps_ = nullptr;
    detail::Wakeups wakeups;
    std::lock_guard lock(progress_->mutex);
    progress_->finished = true;
    progress_->waiting.wake_all(wakeups);
  });
}

bool DeferredWork::finished() const {
  std::lock_guard lock(progress_->mutex);
  return progress_->finished;
}

Awaitable<void> DeferredWork::run_on(BlockingPool& pool) {
  if (finished()) co_return;
  // The captured shared pointer keeps this object alive until the pool's thread is done with it.
  auto work = [self = shared_from_this()] { self->run(); };
  auto running = pool.run(std::move(work));
  co_await std::move(running);
}

Awaitable<void> DeferredWork::when_finished() {
  auto progress = progress_;
  auto parked = detail::park(progress, progress->mutex, progress->waiting,
                             [&state = *progress] { return state.finished; });
  co_await std::move(parked);
}

}  // namespace tavolen::runtime
