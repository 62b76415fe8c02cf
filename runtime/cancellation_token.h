#pragma once

#include <memory>
#include <mutex>

#include "runtime/executor.h"
#include "runtime/wait_list.h"

namespace tavolen::runtime {

// A stop request shared between the party that may stop a piece of work (the
// user, through a turn) and the work itself. Copies share one state; once
// cancelled, a token stays cancelled.
class CancellationToken {
 public:
  CancellationToken() : state_(std::make_shared<State>()) {}

  // Fires the token and wakes every coroutine waiting in `cancelled`.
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

  // Completes once the token has fired (at once when it has already).
  // Cancellable, so it can be raced against other work.
  Awaitable<void> cancelled() const {
    auto state = state_;
    auto parked =
        detail::park(state, state->mutex, state->waiting, [state] { return state->cancelled; });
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
