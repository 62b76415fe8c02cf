#pragma once

#include <memory>
#include <mutex>

#include "runtime/executor.h"
#include "runtime/wait_list.h"

namespace tavolen::runtime {

// A stop signal shared by copies: the user's stop of a turn fires it once,
// and every wait that races it ends. Firing is permanent.
class CancellationToken {
 public:
  CancellationToken() : state_(std::make_shared<State>()) {}

  // Fires the token; wakes every waiter. Safe from any thread.
  void cancel() const {
    detail::Wakeups wakeups;
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
    state_->waiting.wake_all(wakeups);
  }

  bool is_cancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
  }

  // Completes once the token has fired (at once when it already has).
  Awaitable<void> cancelled() const {
    auto state = state_;
    auto parked =
        detail::park(state, state->mutex, state->waiting, [&state] { return state->cancelled; });
    co_await std::move(parked);
  }

 private:
  struct State {
    std::mutex mutex;
    bool cancelled = false;
    detail::WaitList waiting;
  };
  std::shared_ptr<State> state_;
};

}  // namespace tavolen::runtime
