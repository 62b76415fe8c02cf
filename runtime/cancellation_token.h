#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "runtime/executor.h"
#include "runtime/wait_list.h"

namespace tavolen::runtime {

// A stop request shared between the party that may stop a piece of work (the
// user, through a turn) and the work itself. Copies share one state; once
// cancelled, a token stays cancelled. A token may have children: cancelling
// it cancels every child (and theirs), while cancelling a child leaves its
// parent alone. Dropping a token, parent or child, cancels nothing.
class CancellationToken {
 public:
  CancellationToken() : state_(std::make_shared<State>()) {}

  // Fires the token and its children and wakes every coroutine waiting in
  // `cancelled`.
  void cancel() const { cancel_state(state_); }

  // A new token that fires when this one does (at once when this one has
  // fired already). The parent keeps only a weak link to it.
  CancellationToken child() const {
    CancellationToken made;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->cancelled) {
        // Children that nobody holds any more are forgotten as new ones come.
        std::erase_if(state_->children, [](const std::weak_ptr<State>& c) { return c.expired(); });
        state_->children.push_back(made.state_);
        return made;
      }
    }
    made.cancel();
    return made;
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
    std::vector<std::weak_ptr<State>> children;
  };

  // The children are cancelled after the parent's lock is released, one
  // lock at a time, so a deep tree never holds two locks together.
  static void cancel_state(const std::shared_ptr<State>& state) {
    std::vector<std::weak_ptr<State>> children;
    {
      detail::Wakeups wakeups;
      std::lock_guard lock(state->mutex);
      if (state->cancelled) return;
      state->cancelled = true;
      state->waiting.wake_all(wakeups);
      children = std::move(state->children);
      state->children.clear();
    }
    for (const auto& weak : children) {
      if (auto child = weak.lock()) cancel_state(child);
    }
  }
  std::shared_ptr<State> state_;
};

}  // namespace tavolen::runtime
