#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <optional>

#include "core/error.h"
#include "core/sub_agents/sub_agent_outcome.h"
#include "runtime/executor.h"
#include "runtime/wait_list.h"

namespace tavolen::core::sub_agents {

// The handle of one sub-agent's background task, as its parent awaits it.
// Unlike a runtime task handle, dropping or replacing it never stops the
// sub-agent; a wait that loses a race leaves it waitable, and only `take`
// consumes what the task yielded. Copies share one state.
class SubAgentRun {
 public:
  // What the task yielded: the sub-agent's outcome, or a failure of the task
  // outside the sub-agent's actor.
  using Ending = std::expected<SubAgentOutcome, Error>;

  SubAgentRun() : state_(std::make_shared<State>()) {}

  // Set once by the task as it ends; later calls change nothing.
  void finish(Ending ending) const {
    runtime::detail::Wakeups wakeups;
    std::lock_guard lock(state_->mutex);
    if (state_->ending) return;
    state_->ending = std::move(ending);
    state_->waiting.wake_all(wakeups);
  }

  bool is_finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->ending.has_value();
  }

  // Completes once the task has ended; cancellable, so it can be raced.
  runtime::Awaitable<void> finished() const {
    auto state = state_;
    auto parked = runtime::detail::park(state, state->mutex, state->waiting,
                                        [state] { return state->ending.has_value(); });
    co_await std::move(parked);
  }

  // What the task yielded, once it has ended.
  std::optional<Ending> take() const {
    std::lock_guard lock(state_->mutex);
    return state_->ending;
  }

 private:
  struct State {
    std::mutex mutex;
    std::optional<Ending> ending;
    runtime::detail::WaitList waiting;
  };
  std::shared_ptr<State> state_;
};

}  // namespace tavolen::core::sub_agents
