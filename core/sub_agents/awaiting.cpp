// The await of sub-agents: each awaited one collected, waited for or
// answered from the roster, under one shared deadline.
#include <algorithm>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <utility>

#include "core/config/orchestration_settings.h"
#include "core/sub_agents/sub_agents.h"
#include "core/task_loop/races.h"
#include "runtime/sleep.h"

namespace tavolen::core::sub_agents {

namespace {

using protocol::AgentId;
using protocol::AgentStatus;
using runtime::Awaitable;

enum class WaitEnd { kCanceled, kFinished, kDeadline };

Awaitable<bool> finished_or_deadline(SubAgentRun run,
                                     std::chrono::steady_clock::time_point deadline) {
  using namespace boost::asio::experimental::awaitable_operators;
  const auto left = deadline - std::chrono::steady_clock::now();
  if (run.is_finished() || left <= std::chrono::steady_clock::duration::zero()) {
    co_return run.is_finished();
  }
  auto ending = run.finished();
  auto timer = runtime::sleep_for(left);
  auto first = std::move(ending) || std::move(timer);
  co_await std::move(first);
  co_return run.is_finished();
}

// The caller's stop first, then the task's end, then the deadline.
Awaitable<WaitEnd> wait_for_sub_agent(SubAgentRun run, runtime::CancellationToken token,
                                      std::chrono::steady_clock::time_point deadline) {
  // An ended sub-agent needs no race (a strand, a spawned coroutine and a
  // timer each), which adds up when many are collected at once; the stop
  // still comes first, as in the race.
  if (token.is_cancelled()) co_return WaitEnd::kCanceled;
  if (run.is_finished()) co_return WaitEnd::kFinished;
  auto waiting = task_loop::race_with_cancel(finished_or_deadline(run, deadline), token,
                                             task_loop::RaceOrder::CancelFirst);
  const auto raced = co_await std::move(waiting);
  if (!raced) co_return WaitEnd::kCanceled;
  co_return run.is_finished() ? WaitEnd::kFinished : WaitEnd::kDeadline;
}

AwaitedAgent uncollected(const AgentId& id, std::string error) {
  return {id, std::unexpected(std::move(error))};
}

AwaitedAgent await_canceled(const AgentId& id) {
  return {id, AgentStanding{AgentStatus::kCanceled, "await canceled (parent stopped)"}};
}

// What an ended task yielded, as its entry.
AwaitedAgent ended_entry(const AgentId& id, const SubAgentRun::Ending& ending) {
  if (!ending) {
    return uncollected(id, "background agent task failed: " + ending.error().own_text());
  }
  return {id, AgentStanding{ending->status, ending->detail, ending->truncated}};
}

// The deadline every wait of one await shares.
std::chrono::steady_clock::time_point await_deadline(const SubAgentDeps& deps) {
  const auto settings = config::OrchestrationSettings::read(deps.config);
  // A year bounds a timeout too large for the clock.
  const auto timeout = std::chrono::seconds(
      std::min<std::uint64_t>(settings.await_timeout_secs, 365ULL * 24 * 3600));
  return std::chrono::steady_clock::now() + deps.sub_agents->await_timeout().value_or(timeout);
}

// Whether the roster knows the agent and it is not below `caller`.
bool outside_callers_tree(const SubAgentDeps& deps, const AgentId& caller, const AgentId& id) {
  if (!deps.agents) return false;
  return deps.agents->with([&](const agents::AgentRegistry& r) {
    if (!r.contains(id)) return false;
    const auto lineage = r.lineage(id);
    return std::ranges::find(lineage, caller) == lineage.end();
  });
}

// Waits for the task of a sub-agent spawned here; a wait that does not see it
// end leaves it waitable.
Awaitable<AwaitedAgent> wait_for_handle(SubAgentDeps deps, AgentId id, SubAgentRun run,
                                        runtime::CancellationToken token,
                                        std::chrono::steady_clock::time_point deadline) {
  auto waiting = wait_for_sub_agent(run, token, deadline);
  const WaitEnd end = co_await std::move(waiting);
  if (end == WaitEnd::kFinished) co_return ended_entry(id, *run.take());
  deps.sub_agents->put_handle(id, run);
  if (end == WaitEnd::kCanceled) co_return await_canceled(id);
  co_return AwaitedAgent{id, AgentStanding{AgentStatus::kRunning,
                                           "still running after the await timeout \u2014 await "
                                           "this agent again to check it later"}};
}

// A sub-agent without a task to wait for: its final status from the roster.
AwaitedAgent roster_entry(const SubAgentDeps& deps, const AgentId& id) {
  const auto status = deps.agents ? deps.agents->with([&](const agents::AgentRegistry& r) {
    const auto row = r.get(id);
    return row ? std::optional<AgentStatus>(row->status) : std::nullopt;
  })
                                  : std::nullopt;
  if (status && *status != AgentStatus::kRunning) return {id, AgentStanding{*status}};
  return uncollected(id, "unknown or already-collected background agent");
}

Awaitable<AwaitedAgent> await_one(SubAgentDeps deps, AgentId caller, AgentId id,
                                  runtime::CancellationToken token,
                                  std::chrono::steady_clock::time_point deadline) {
  if (token.is_cancelled()) co_return await_canceled(id);
  if (outside_callers_tree(deps, caller, id)) {
    co_return uncollected(id, "not a child of this agent \u2014 refusing to collect it");
  }
  if (auto run = deps.sub_agents->take_handle(id)) {
    auto waiting = wait_for_handle(deps, id, std::move(*run), token, deadline);
    auto waited = co_await std::move(waiting);
    co_return waited;
  }
  co_return roster_entry(deps, id);
}

}  // namespace

Awaitable<std::vector<AwaitedAgent>> await_agents(SubAgentDeps deps, AgentId caller,
                                                  std::vector<AgentId> agent_ids,
                                                  runtime::CancellationToken token) {
  if (deps.agents) {
    std::vector<std::string> awaited;  // as the event names them
    for (const auto& id : agent_ids) awaited.push_back(id.str());
    deps.agents->emit(protocol::AgentAwaiting{caller.str(), std::move(awaited)});
  }
  const auto deadline = await_deadline(deps);
  std::vector<AwaitedAgent> entries;
  for (const auto& id : agent_ids) {
    auto awaiting = await_one(deps, caller, id, token, deadline);
    entries.push_back(co_await std::move(awaiting));
  }
  co_return entries;
}

}  // namespace tavolen::core::sub_agents
