// The settling of sub-agents' endings, in batches of those that meet.
#include <boost/asio/this_coro.hpp>
#include <exception>
#include <utility>
#include <vector>

#include "base/log.h"
#include "core/agents/result_files.h"
#include "core/agents/roster_store.h"
#include "core/sub_agents/sub_agents.h"
#include "runtime/blocking_pool.h"
#include "runtime/task.h"

namespace tavolen::core::sub_agents {

namespace {

using protocol::AgentId;
using protocol::AgentStatus;
using runtime::Awaitable;

// Reports the sub-agent's ending to its nearest live ancestor.
Awaitable<void> report_ending_to_ancestor(SubAgentDeps deps, AgentId agent_id,
                                          const SubAgentOutcome& outcome) {
  const auto ancestor = nearest_live_ancestor(deps, agent_id);
  if (!ancestor) co_return;
  std::string name = agent_id.str();
  if (const auto& registry = deps.agents) {
    registry->with([&](const agents::AgentRegistry& r) {
      const auto row = r.get(agent_id);
      if (row && !row->label.empty()) name = row->label;
    });
  }
  auto message = turns::new_agent_message(agent_id, completion_kind(outcome),
                                          completion_report(name, outcome));
  if (!message) co_return;
  auto delivering = deliver_op(deps, *ancestor, std::move(*message));
  co_await std::move(delivering);
}

// The text a sub-agent's "result.md" holds: its summary, else the detail.
std::string result_text(const SubAgentOutcome& outcome) {
  if (!outcome.summary.empty()) return outcome.summary;
  return outcome.detail.value_or(std::string());
}

// The agents of a batch, in order.
std::vector<AgentId> agents_of(const std::vector<EndingQueue::Queued>& batch) {
  std::vector<AgentId> agents;
  agents.reserve(batch.size());
  for (const auto& queued : batch) agents.push_back(queued.ending.agent_id);
  return agents;
}

// Puts the endings of a batch whose agents still run on disk, on the
// blocking pool: every "result.md", flushed together, then their roster rows
// in one commit (only rows still running change, so a cancel made meanwhile
// stands). Nothing of the batch is known yet: whoever hears of an ending
// later finds it on disk. An agent canceled with its tree meanwhile keeps the
// result it wrote.
Awaitable<void> write_batch(SubAgentDeps deps, const std::vector<EndingQueue::Queued>& batch) {
  const auto& queue = deps.sub_agents->endings();
  auto agents = agents_of(batch);
  std::optional<agents::RosterStore> store;
  std::vector<agents::TaskResult> results;
  std::vector<agents::StatusChange> rows;
  if (const auto& registry = deps.agents) {
    registry->with([&](const agents::AgentRegistry& r) {
      store = r.persistence();
      for (const auto& queued : batch) {
        const auto& [agent_id, outcome] = queued.ending;
        const auto row = r.get(agent_id);
        if (!row || row->status != AgentStatus::kRunning) continue;
        results.push_back({row->thread_id, result_text(outcome)});
        rows.emplace_back(agent_id, outcome.status);
      }
    });
  }
  if (!store || rows.empty()) {
    queue.passed(SettlePoint::kResultsOnDisk, agents);
    queue.passed(SettlePoint::kRosterCommitted, agents);
    co_return;
  }
  // The job owns what it writes: it runs to its end even if this task is
  // dropped.
  auto write = [book = deps.sub_agents, store = std::move(*store), results = std::move(results),
                rows = std::move(rows), agents = std::move(agents)] {
    agents::write_results(store, results);
    book->endings().passed(SettlePoint::kResultsOnDisk, agents);
    store.finish_statuses(rows);
    book->endings().passed(SettlePoint::kRosterCommitted, agents);
  };
  auto writing = runtime::default_blocking_pool().run(std::move(write));
  co_await std::move(writing);
}

// Settles one batch that is on disk. The reports are delivered right before
// the registry makes their agents final, and a delivery never waits
// (mailboxes are unbounded): an ancestor woken by a report must not find the
// reporting agent still running once its turn is over, or, idle, it would
// wait for it forever. Nothing slow may come between them, and making them
// final wakes any actor that looked in between. Their status files and then
// their events follow, the files written off the runtime thread.
Awaitable<void> commit_batch(SubAgentDeps deps, std::vector<EndingQueue::Queued> batch) {
  auto& queue = deps.sub_agents->endings();
  const auto agents = agents_of(batch);
  std::vector<SubAgentEnding> endings;
  endings.reserve(batch.size());
  for (const auto& queued : batch) endings.push_back(queued.ending);
  for (const auto& [agent_id, outcome] : endings) {
    auto reporting = report_ending_to_ancestor(deps, agent_id, outcome);
    co_await std::move(reporting);
  }
  queue.passed(SettlePoint::kReported, agents);
  auto made = commit_terminals(deps, endings);
  const auto changed = made.changed;
  queue.committed();
  auto publishing = publish_terminals(deps, endings, std::move(made));
  co_await std::move(publishing);
  queue.passed(SettlePoint::kMadeFinal, agents);
  std::vector<std::pair<AgentId, AgentStatus>> cards;
  for (std::size_t i = 0; i < endings.size(); ++i) {
    if (changed[i]) cards.emplace_back(endings[i].agent_id, endings[i].outcome.status);
  }
  auto carding = project_sub_agent_work_cards(deps, std::move(cards));
  co_await std::move(carding);
  for (auto& queued : batch) queued.settled.send(std::monostate{});
}

// Commits batch after batch of written endings until none is left. A batch
// that fails drops its endings' senders, which wakes their waiters.
Awaitable<void> commit_written_endings(SubAgentDeps deps) {
  auto& queue = deps.sub_agents->endings();
  for (auto batch = queue.take_written(); !batch.empty(); batch = queue.take_written()) {
    try {
      auto committing = commit_batch(deps, std::move(batch));
      co_await std::move(committing);
    } catch (const std::exception& failure) {
      base::log().error("settling sub-agent endings failed error={}", failure.what());
    }
  }
}

// Writes batch after batch of queued endings until none is left, handing each
// written batch on to be committed: the endings that came while a batch was
// committed are put on disk meanwhile. A batch
// that fails drops its endings' senders, which wakes their waiters.
Awaitable<void> write_queued_endings(SubAgentDeps deps) {
  auto& queue = deps.sub_agents->endings();
  const runtime::Executor executor = co_await boost::asio::this_coro::executor;
  for (auto batch = queue.take_batch(); !batch.empty(); batch = queue.take_batch()) {
    try {
      auto writing = write_batch(deps, batch);
      co_await std::move(writing);
    } catch (const std::exception& failure) {
      base::log().error("settling sub-agent endings failed error={}", failure.what());
      continue;
    }
    if (queue.push_written(std::move(batch))) {
      runtime::spawn(executor, commit_written_endings(deps)).detach();
    }
  }
}

}  // namespace

Awaitable<void> settle_ending(SubAgentDeps deps, SubAgentEnding ending) {
  const runtime::Executor executor = co_await boost::asio::this_coro::executor;
  auto [settled, told] = runtime::oneshot<std::monostate>(executor);
  if (deps.sub_agents->endings().push({std::move(ending), std::move(settled)})) {
    runtime::spawn(executor, write_queued_endings(deps)).detach();
  }
  auto waiting = told.recv();
  co_await std::move(waiting);
}

}  // namespace tavolen::core::sub_agents
