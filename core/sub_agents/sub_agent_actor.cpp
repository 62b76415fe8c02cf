// The actor of one spawned sub-agent and the background task around it.
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <exception>
#include <utility>
#include <vector>

#include "base/log.h"
#include "core/sub_agents/sub_agents.h"
#include "core/turn_machinery/agent_turn.h"
#include "core/turn_machinery/turn_machinery.h"

namespace tavolen::core::sub_agents {

namespace {

using protocol::AgentId;
using protocol::AgentStatus;
using protocol::ThreadId;
using runtime::Awaitable;
using turns::AgentOp;
namespace agent_op = turns::agent_op;
using TurnResult = std::expected<turn_runner::TurnOutcome, Error>;

// Takes the agent messages that are ready; the first operation of another
// kind is stashed (replacing a stashed one) and ends the drain.
std::vector<agent_op::AgentMessage> drain_sub_agent_messages(runtime::Receiver<AgentOp>& queue,
                                                             std::optional<AgentOp>& stash) {
  std::vector<agent_op::AgentMessage> messages;
  while (auto next = queue.try_recv()) {
    if (auto* message = std::get_if<agent_op::AgentMessage>(&*next)) {
      messages.push_back(std::move(*message));
      continue;
    }
    stash = std::move(next);
    break;
  }
  return messages;
}

class SubAgentActor {
 public:
  SubAgentActor(SubAgentDeps deps, AgentId agent_id, ThreadId thread_id,
                runtime::CancellationToken agent_token, runtime::Receiver<AgentOp> queue,
                SubAgents::Slot first_slot, std::optional<rollout::RolloutRecorder> spawn_writer)
      : deps_(std::move(deps)),
        book_(*deps_.sub_agents),
        agent_id_(std::move(agent_id)),
        thread_id_(std::move(thread_id)),
        agent_token_(std::move(agent_token)),
        queue_(std::move(queue)),
        first_slot_(std::move(first_slot)),
        spawn_writer_(std::move(spawn_writer)) {}

  Awaitable<SubAgentOutcome> run() {
    for (;;) {
      auto taking = next_op();
      std::optional<AgentOp> op = co_await std::move(taking);
      if (!op) break;
      if (std::holds_alternative<agent_op::UserMessage>(*op) ||
          std::holds_alternative<agent_op::Interrupt>(*op)) {
        continue;
      }
      auto turning = run_turn(std::move(*op));
      co_await std::move(turning);
      if (agent_token_.is_cancelled() || !last_ || last_->error || last_->truncated) {
        auto escalating = drain_remove_and_escalate();
        co_await std::move(escalating);
        break;
      }
      if (turns_ > SubAgents::kFollowUpTurnCap) {
        auto escalating = drain_remove_and_escalate();
        co_await std::move(escalating);
        base::log().warn(
            "sub-agent actor hit its follow-up-turn cap; escalating the remaining ops agent={} "
            "cap={}",
            agent_id_, SubAgents::kFollowUpTurnCap);
        break;
      }
    }
    first_slot_.release();  // a slot no turn used
    spawn_writer_.reset();  // a writer no turn used
    SubAgentOutcome outcome = compute_outcome(agent_token_, last_);
    auto settling = settle_ending(deps_, {agent_id_, outcome});
    co_await std::move(settling);
    co_return outcome;
  }

 private:
  // The stashed operation, else one ready in the queue; with none ready the
  // actor waits while a descendant still runs, and otherwise gives its
  // mailbox up (none: the loop ends).
  Awaitable<std::optional<AgentOp>> next_op() {
    using namespace boost::asio::experimental::awaitable_operators;
    if (auto stashed = std::exchange(stash_, std::nullopt)) co_return stashed;
    for (;;) {
      if (auto ready = queue_.try_recv()) co_return ready;
      // Taken before the look: a descendant's report comes before the commit
      // that ends it, so an ending committed after the look wakes the wait.
      const runtime::CancellationToken ended = book_.endings().next_commit();
      if (!descendant_running()) break;
      // Readable, not recv: the race drops the loser's result, so a message
      // that a losing recv had taken as the commit won would be lost.
      auto readable = queue_.readable();
      auto ending = ended.cancelled();
      auto first = co_await (std::move(readable) || std::move(ending));
      if (first.index() == 0 && !std::get<0>(first)) co_return std::nullopt;  // queue ended
    }
    std::optional<AgentOp> late;
    deps_.service->turns()->remove_mailbox_unless(agent_id_, [&] {
      late = queue_.try_recv();
      return late.has_value();
    });
    co_return late;
  }

  bool descendant_running() const {
    const auto& registry = deps_.agents;
    if (!registry) return false;
    return registry->with([&](const agents::AgentRegistry& r) {
      for (const auto& id : r.subtree(agent_id_)) {
        if (id == agent_id_) continue;
        const auto row = r.get(id);
        if (row && row->status == AgentStatus::kRunning) return true;
      }
      return false;
    });
  }

  Awaitable<void> run_turn(AgentOp op) {
    std::optional<std::string> user_text;
    std::vector<agent_op::AgentMessage> messages;
    if (auto* dispatch = std::get_if<agent_op::Dispatch>(&op)) {
      user_text = std::move(dispatch->text);
    } else {
      messages.push_back(std::move(std::get<agent_op::AgentMessage>(op)));
    }
    for (auto& message : drain_sub_agent_messages(queue_, stash_)) {
      messages.push_back(std::move(message));
    }
    // The slot is held only while the turn runs; the first turn uses the
    // one its spawn took, later ones take one past any cap.
    SubAgents::Slot slot = first_slot_ ? std::move(first_slot_) : book_.take_slot();
    // Held through the first turn only, so that the turn's reopening of the
    // thread finds the writer still running; let go with the turn's own.
    const auto writer = std::exchange(spawn_writer_, std::nullopt);
    const runtime::CancellationToken turn_token = agent_token_.child();
    book_.set_turn_token(agent_id_, turn_token);
    auto running = book_.turn()(deps_.service, thread_id_, agent_id_, turn_token,
                                std::move(user_text), std::move(messages));
    last_ = co_await std::move(running);
    slot.release();
    ++turns_;
  }

  // Gives the mailbox up and passes the messages still queued to the
  // nearest live ancestor; other operations are dropped.
  Awaitable<void> drain_remove_and_escalate() {
    std::vector<AgentOp> taken;
    deps_.service->turns()->remove_mailbox_unless(agent_id_, [&] {
      while (auto next = queue_.try_recv()) taken.push_back(std::move(*next));
      return false;
    });
    const auto ancestor = nearest_live_ancestor(deps_, agent_id_);
    if (!ancestor) co_return;
    std::size_t escalated = 0;
    for (auto& op : taken) {
      if (!std::holds_alternative<agent_op::AgentMessage>(op)) continue;
      auto delivering = deliver_op(deps_, *ancestor, std::move(op));
      co_await std::move(delivering);
      ++escalated;
    }
    if (escalated > 0) {
      base::log().warn(
          "stopping sub-agent escalated queued messages to its nearest live ancestor agent={} "
          "escalated={}",
          agent_id_, escalated);
    }
  }

  SubAgentDeps deps_;
  SubAgents& book_;
  AgentId agent_id_;
  ThreadId thread_id_;
  runtime::CancellationToken agent_token_;
  runtime::Receiver<AgentOp> queue_;
  SubAgents::Slot first_slot_;
  std::optional<rollout::RolloutRecorder> spawn_writer_;
  std::optional<AgentOp> stash_;
  unsigned turns_ = 0;
  TurnResult last_ = turn_runner::TurnOutcome{};
};

// Removes the sub-agent's tokens and its file scope when its task ends,
// however it ends.
class AgentCancelGuard {
 public:
  AgentCancelGuard(SubAgents& book, std::shared_ptr<workspace::WorkspaceRegistry> workspaces,
                   AgentId agent_id)
      : book_(book), workspaces_(std::move(workspaces)), agent_id_(std::move(agent_id)) {}
  AgentCancelGuard(const AgentCancelGuard&) = delete;
  AgentCancelGuard& operator=(const AgentCancelGuard&) = delete;
  ~AgentCancelGuard() {
    book_.remove_context(agent_id_);
    if (workspaces_) workspaces_->remove(agent_id_);
  }

 private:
  SubAgents& book_;
  std::shared_ptr<workspace::WorkspaceRegistry> workspaces_;
  AgentId agent_id_;
};

// g++ 12 at -O2 inlines Boost.Asio's coroutine-frame allocation into these
// frames but not its matching release, and reports the pair as a mismatched
// new and delete (see the same note in the turn runner); off for these
// coroutines only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

Awaitable<SubAgentOutcome> run_actor_catching(
    SubAgentDeps deps, AgentId agent_id, ThreadId thread_id, runtime::CancellationToken agent_token,
    runtime::Receiver<AgentOp> queue, SubAgents::Slot first_slot,
    std::optional<rollout::RolloutRecorder> spawn_writer) {
  std::optional<SubAgentOutcome> outcome;
  try {
    // The actor, with its slot and queue, is gone before the panic path
    // below runs.
    SubAgentActor actor(deps, agent_id, std::move(thread_id), std::move(agent_token),
                        std::move(queue), std::move(first_slot), std::move(spawn_writer));
    auto running = actor.run();
    outcome = co_await std::move(running);
  } catch (const std::exception& failure) {
    base::log().error("sub-agent actor task panicked agent={} error={}", agent_id, failure.what());
  }
  if (outcome) co_return *outcome;
  SubAgentOutcome panicked{"", std::string(kActorPanicked), false, AgentStatus::kFailed};
  auto settling = settle_ending(deps, {agent_id, panicked});
  co_await std::move(settling);
  co_return panicked;
}

}  // namespace

Awaitable<void> launch_sub_agent(SubAgentDeps deps, AgentId agent_id, ThreadId thread_id,
                                 runtime::CancellationToken agent_token,
                                 runtime::Receiver<AgentOp> queue, SubAgents::Slot first_slot,
                                 std::optional<rollout::RolloutRecorder> spawn_writer,
                                 SubAgentRun run) {
  std::optional<SubAgentRun::Ending> ending;
  {
    // Gone before the ending is told: whoever collects the sub-agent finds its
    // tokens and its file scope removed already.
    const AgentCancelGuard guard(*deps.sub_agents, agent_workspaces(*deps.service), agent_id);
    try {
      auto running =
          run_actor_catching(deps, agent_id, std::move(thread_id), std::move(agent_token),
                             std::move(queue), std::move(first_slot), std::move(spawn_writer));
      ending.emplace(co_await std::move(running));
    } catch (const std::exception& failure) {
      ending.emplace(std::unexpected(Error::internal(failure.what())));
    }
  }
  run.finish(std::move(*ending));
}

#pragma GCC diagnostic pop

SubAgentTurn service_sub_agent_turn() {
  return [](std::shared_ptr<turn_machinery::TurnMachinery> service, ThreadId thread_id,
            AgentId agent_id, runtime::CancellationToken turn_token,
            std::optional<std::string> user_text,
            const std::vector<agent_op::AgentMessage>& messages) {
    const turn_machinery::AgentLookup lookup = turn_machinery::registry_agent_lookup(service);
    return turn_machinery::run_agent_turn(std::move(service), std::move(thread_id),
                                          std::move(agent_id), std::move(turn_token),
                                          std::move(user_text), messages, lookup);
  };
}

}  // namespace tavolen::core::sub_agents
