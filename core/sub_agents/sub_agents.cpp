/*
 * Keeps the books on running sub-agents and carries out what reaches them from outside: messages,
 * redirects, endings and cancels. An ending whose roster row is already written goes through
 * commit_terminals, then publish_terminals, then the work cards, and the changed flags, matched to
 * the endings by position, decide which ones are announced. A cancel takes its own path: statuses
 * first, then tokens, then cards. Registry work runs in short callbacks under its lock, and each
 * wait happens outside them.
 */
#include "core/sub_agents/sub_agents.h"

#include <algorithm>
#include <utility>

#include "base/log.h"
#include "base/wall_clock.h"
#include "core/chat/chat_actor.h"
#include "core/sub_agents/work_card.h"
#include "core/turn_machinery/episodic_exchange.h"
#include "core/turn_machinery/turn_machinery.h"
#include "runtime/blocking_pool.h"

namespace tavolen::core::sub_agents {

namespace {

using protocol::AgentId;
using protocol::AgentStatus;
using protocol::ThreadId;
using runtime::Awaitable;
namespace agent_op = turns::agent_op;

}  // namespace

// ---- SubAgents ----

std::optional<SubAgents::Slot> SubAgents::try_take_slot(std::uint64_t cap) {
  // Adding first and checking after keeps two racing callers from both taking the last slot. With
  // a cap of 4 and 3 held, before is 3 and the slot is granted; with 4 held, 4 < 5 and the unit is
  // given back. Until then live() counts one too many.
  const std::uint64_t before = live_.fetch_add(1);
  if (cap < before + 1) {
    live_.fetch_sub(1);
    return std::nullopt;
  }
  // The slot keeps a plain pointer to the counter, so it must not outlive this object.
  return Slot(&live_);
}

// This can lift the count above a cap, and try_take_slot then refuses until enough slots are
// released.
SubAgents::Slot SubAgents::take_slot() {
  live_.fetch_add(1);
  return Slot(&live_);
}

void SubAgents::put_context(const protocol::AgentId& agent_id, AgentContext context) {
  std::lock_guard lock(contexts_mutex_);
  contexts_.insert_or_assign(agent_id, std::move(context));
}

void SubAgents::remove_context(const protocol::AgentId& agent_id) {
  std::lock_guard lock(contexts_mutex_);
  contexts_.erase(agent_id);
}

void SubAgents::set_turn_token(const protocol::AgentId& agent_id, runtime::CancellationToken turn) {
  std::lock_guard lock(contexts_mutex_);
  const auto found = contexts_.find(agent_id);
  // An id without a context is left alone, so a late call after remove_context does not bring the
  // entry back.
  if (found != contexts_.end()) found->second.turn = std::move(turn);
}

void SubAgents::interrupt_turn(const protocol::AgentId& agent_id) {
  std::lock_guard lock(contexts_mutex_);
  const auto found = contexts_.find(agent_id);
  // Firing under the lock means set_turn_token cannot swap in the next turn's token between the
  // lookup and the cancel.
  if (found != contexts_.end()) found->second.turn.cancel();
}

void SubAgents::cancel_agents(const std::vector<protocol::AgentId>& agent_ids) {
  std::lock_guard lock(contexts_mutex_);
  for (const auto& id : agent_ids) {
    const auto found = contexts_.find(id);
    if (found != contexts_.end()) found->second.agent.cancel();
  }
}

void SubAgents::put_handle(const protocol::AgentId& agent_id, SubAgentRun run) {
  std::lock_guard lock(handles_mutex_);
  // Only finished runs are dropped, so the map can still grow past the threshold while all of them
  // run. The ending of a dropped run can no longer be reached through take_handle.
  if (handles_.size() >= kHandlePruneThreshold) {
    std::erase_if(handles_, [](const auto& entry) { return entry.second.is_finished(); });
  }
  handles_.insert_or_assign(agent_id, std::move(run));
}

std::optional<SubAgentRun> SubAgents::take_handle(const protocol::AgentId& agent_id) {
  std::lock_guard lock(handles_mutex_);
  const auto found = handles_.find(agent_id);
  if (found == handles_.end()) return std::nullopt;
  // Removing the entry as it is handed out gives the run to one caller; a second call for the same
  // id finds nothing.
  SubAgentRun run = std::move(found->second);
  handles_.erase(found);
  return run;
}

std::set<protocol::AgentId> SubAgents::handle_ids() {
  std::lock_guard lock(handles_mutex_);
  std::set<protocol::AgentId> ids;
  for (const auto& [id, run] : handles_) ids.insert(id);
  return ids;
}

void SubAgents::note_wire_spawned(const protocol::AgentId& agent_id) {
  // The ids are copied before wire_mutex_ is taken, so the two locks are never held together.
  const auto live = handle_ids();
  std::lock_guard lock(wire_mutex_);
  std::erase_if(wire_spawned_, [&](const protocol::AgentId& id) { return !live.contains(id); });
  // Inserted after the pruning, so the new id stays even if its handle is not stored yet. The next
  // call drops it if it still has no handle by then.
  wire_spawned_.insert(agent_id);
}

bool SubAgents::take_wire_spawned(const protocol::AgentId& agent_id) {
  std::lock_guard lock(wire_mutex_);
  return wire_spawned_.erase(agent_id) > 0;
}

// ---- spawning ----

std::shared_ptr<workspace::WorkspaceRegistry> agent_workspaces(
    const turn_machinery::TurnMachinery& service) {
  const auto& pipeline = service.tool_pipeline();
  return pipeline ? pipeline->parts().workspaces : nullptr;
}

// ---- delivery and redirects ----

std::optional<AgentId> nearest_live_ancestor(const SubAgentDeps& deps, const AgentId& agent_id) {
  const auto& registry = deps.agents;
  if (!registry) return std::nullopt;
  return registry->with([&](const agents::AgentRegistry& r) -> std::optional<AgentId> {
    const auto lineage = r.lineage(agent_id);
    // Entry 0 is the agent itself, so the search starts at its parent. For a lineage a, b, c with
    // b finished and c running, the answer is c; an ancestor without a row is passed over too.
    for (std::size_t i = 1; i < lineage.size(); ++i) {
      if (lineage[i] == AgentId::supervisor()) continue;
      const auto row = r.get(lineage[i]);
      if (row && row->status == AgentStatus::kRunning) return lineage[i];
    }
    return std::nullopt;
  });
}

Awaitable<void> deliver_op(SubAgentDeps deps, AgentId agent_id, turns::AgentOp op) {
  const auto& service = deps.service;
  if (auto thread = agent_id.chat_root_thread()) {
    auto sending = chat::send_to_chat_root(deps.chat(), std::move(*thread), std::move(op));
    co_await std::move(sending);
    co_return;
  }
  // The operation is not moved here, because a refusal still needs it below, for the ancestor or
  // for the warning.
  if (service->turns()->try_deliver(agent_id, op)) co_return;
  if (std::holds_alternative<agent_op::AgentMessage>(op)) {
    const auto ancestor = nearest_live_ancestor(deps, agent_id);
    if (ancestor && *ancestor != agent_id) {
      // Each hop looks again from the ancestor it reached, so a message climbs past agents that
      // are marked running but have no mailbox, until one takes it or no live ancestor is left.
      auto passing = deliver_op(deps, *ancestor, std::move(op));
      co_await std::move(passing);
      co_return;
    }
  }
  base::log().warn(
      "submit to an agent with no live actor (finished/unknown); dropping the op agent={} op={}",
      agent_id, turns::agent_op_name(op));
}

Awaitable<RedirectOutcome> redirect_agent(SubAgentDeps deps, AgentId caller,
                                          RedirectRequest request) {
  const AgentId& target = request.agent_id;
  if (const auto& registry = deps.agents) {
    // An empty string means the redirect may go ahead. Row and lineage are read in one hold of the
    // lock, so they belong to the same state of the tree.
    auto refusal = registry->with([&](const agents::AgentRegistry& r) -> std::string {
      const auto row = r.get(target);
      if (!row) return "unknown agent";
      const auto lineage = r.lineage(target);
      // The lineage includes the target itself, so the search alone would let an agent redirect
      // itself; the first test rules that out.
      if (target == caller || std::ranges::find(lineage, caller) == lineage.end()) {
        return "not a child of this agent \u2014 refusing to redirect it";
      }
      if (row->status != AgentStatus::kRunning) {
        return "agent has already finished \u2014 nothing to redirect";
      }
      return {};
    });
    if (!refusal.empty()) co_return RedirectOutcome{target, std::move(refusal)};
  }
  auto message = turns::new_agent_message(
      caller, 5,
      "REDIRECT from your orchestrator \u2014 STOP your current work and do this INSTEAD:\n" +
          request.task);
  if (!message) co_return RedirectOutcome{target, message.error().own_text()};
  auto delivering = deliver_op(deps, target, std::move(*message));
  co_await std::move(delivering);
  // The interrupt comes after the delivery, so the new task is already sent when the current turn
  // stops. Only the turn token fires, which leaves the agent itself able to go on.
  deps.sub_agents->interrupt_turn(target);
  co_return RedirectOutcome{target, std::nullopt};
}

// ---- endings ----

TerminalsMade commit_terminals(const SubAgentDeps& deps,
                               const std::vector<SubAgentEnding>& endings) {
  const auto& registry = deps.agents;
  // One false flag for each ending keeps the result the same length as the input, which callers
  // index by position.
  if (!registry) return {std::vector<bool>(endings.size(), false), std::nullopt, {}};
  std::vector<agents::StatusChange> changes;
  changes.reserve(endings.size());
  // The changes keep the order of the endings, so changed[i] answers for endings[i].
  for (const auto& ending : endings) {
    changes.emplace_back(ending.agent_id, ending.outcome.status);
  }
  return registry->with([&](agents::AgentRegistry& r) {
    // The batch's roster rows are on disk already (see settle_ending).
    auto made = r.set_written_statuses(changes);
    return TerminalsMade{std::move(made.changed), r.persistence(), std::move(made.status_files)};
  });
}

Awaitable<void> publish_terminals(SubAgentDeps deps, std::vector<SubAgentEnding> endings,
                                  TerminalsMade made) {
  const auto& registry = deps.agents;
  if (!registry) co_return;
  if (made.store && !made.status_files.empty()) {
    // The job owns what it writes: it runs to its end even if this task is
    // dropped.
    auto write = [store = std::move(*made.store), records = std::move(made.status_files)] {
      store.record_statuses(records);
    };
    auto writing = runtime::default_blocking_pool().run(std::move(write));
    co_await std::move(writing);
  }
  registry->with([&](agents::AgentRegistry& r) {
    for (std::size_t i = 0; i < endings.size(); ++i) {
      // If the second of three endings was canceled meanwhile, the flags are true, false, true,
      // and only the first and third are announced here.
      if (!made.changed[i]) continue;
      const auto& [agent_id, outcome] = endings[i];
      r.emit(protocol::AgentStatusChanged{agent_id.str(), outcome.status, outcome.detail});
      r.emit(protocol::AgentRetired{agent_id.str()});
    }
  });
}

namespace {

// Owns its thread id and text, so it can be built under the registry's lock and written after the
// lock is released.
struct WorkCard {
  ThreadId chat;
  std::string notice;
};

// The card of the sub-agent's ending and the chat thread it descends from;
// none when it descends from no chat or has no row.
std::optional<WorkCard> work_card_of(const agents::AgentRegistry& r, const AgentId& agent_id,
                                     AgentStatus status) {
  std::optional<ThreadId> chat;
  for (const auto& id : r.lineage(agent_id)) {
    // The walk ends at the first root of either kind; if that root has no chat thread, no card is
    // made.
    if (id.is_supervisor_or_chat_root()) {
      chat = id.chat_root_thread();
      break;
    }
  }
  const auto row = r.get(agent_id);
  if (!chat || !row) return std::nullopt;
  std::string_view title = row->label;
  if (row->flavor) {
    // A label "[scout] Map the docs" with the flavor "scout" gives the title "Map the docs"; a
    // label without the prefix is used whole.
    const std::string prefix = "[" + *row->flavor + "] ";
    if (title.starts_with(prefix)) title.remove_prefix(prefix.size());
  }
  auto notice = work_card_notice(
      title, status,
      row->created_at > 0 ? std::optional<std::int64_t>(row->created_at) : std::nullopt,
      base::wall_clock_ms(), agent_id, row->thread_id);
  if (!notice) return std::nullopt;
  return WorkCard{std::move(*chat), std::move(*notice)};
}

}  // namespace

Awaitable<void> project_sub_agent_work_card(SubAgentDeps deps, AgentId agent_id,
                                            AgentStatus status) {
  std::vector<std::pair<AgentId, AgentStatus>> endings;
  endings.emplace_back(std::move(agent_id), status);
  auto carding = project_sub_agent_work_cards(std::move(deps), std::move(endings));
  co_await std::move(carding);
}

Awaitable<void> project_sub_agent_work_cards(SubAgentDeps deps,
                                             std::vector<std::pair<AgentId, AgentStatus>> endings) {
  const auto& registry = deps.agents;
  if (!registry || !deps.threads) co_return;
  std::vector<std::pair<WorkCard, AgentId>> cards;  // each with its helper
  // All cards are built in one hold of the lock, before the first transcript write. Endings
  // without a card are skipped, so positions no longer match the input and each card carries its
  // own helper id.
  registry->with([&](const agents::AgentRegistry& r) {
    for (const auto& [agent_id, status] : endings) {
      if (auto card = work_card_of(r, agent_id, status)) {
        cards.emplace_back(std::move(*card), agent_id);
      }
    }
  });
  // The cards of one chat that follow each other go to its transcript
  // together: many endings wait for one trip of its writer.
  for (std::size_t first = 0; first < cards.size();) {
    const ThreadId& chat = cards[first].first.chat;
    std::size_t end = first;
    std::vector<std::string> notices;
    // Chats A, A, B, A make three appends: two cards, one, one. The first card always matches its
    // own chat, so each round moves forward by at least one.
    for (; end < cards.size() && cards[end].first.chat == chat; ++end) {
      // The text is copied, not moved, because note_work_card needs it again after the append.
      notices.push_back(cards[end].first.notice);
    }
    auto appending = deps.threads->append_notices(chat, std::move(notices));
    const auto appended = co_await std::move(appending);
    for (std::size_t i = first; i < end; ++i) {
      const auto& [card, helper] = cards[i];
      // Results count from the start of the group: with first 2 and i 3, this reads appended[1]. A
      // failed card is logged and skipped, and the others in the group still go on.
      if (const auto& written = appended[i - first]; !written) {
        base::log().warn(
            "work card rollout write failed; no card projected error={} chat={} helper={}",
            written.error().to_string(), card.chat, helper);
        continue;
      }
      turn_machinery::note_work_card(*deps.service, card.chat, card.notice);
    }
    first = end;
  }
}

Awaitable<std::vector<AgentId>> cancel_agent_tree(SubAgentDeps deps, AgentId agent_id,
                                                  bool this_only) {
  const auto& registry = deps.agents;
  if (!registry) co_return std::vector<AgentId>{};
  const auto targets =
      this_only
          ? std::vector<AgentId>{agent_id}
          : registry->with([&](const agents::AgentRegistry& r) { return r.subtree(agent_id); });
  // The statuses are made final before the tokens fire: a sub-agent whose turn
  // stops at once then finds itself canceled already, and no report reaches
  // an ancestor that this same request cancels.
  const auto canceled = registry->with([&](agents::AgentRegistry& r) {
    std::vector<agents::StatusChange> changes;
    changes.reserve(targets.size());
    for (const auto& id : targets) changes.emplace_back(id, AgentStatus::kCanceled);
    // One roster commit for the whole tree.
    const auto changed = r.set_statuses(changes);
    std::vector<AgentId> done;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      // An agent whose status did not change gets no events and no card. In a subtree a, b, c
      // where b had already finished, the result is a, c.
      if (!changed[i]) continue;
      r.emit(protocol::AgentStatusChanged{targets[i].str(), AgentStatus::kCanceled, std::nullopt});
      r.emit(protocol::AgentRetired{targets[i].str()});
      done.push_back(targets[i]);
    }
    return done;
  });
  // Fires for all targets, not just those changed above, so an agent already marked final but
  // still holding a context is stopped too.
  deps.sub_agents->cancel_agents(targets);
  std::vector<std::pair<AgentId, AgentStatus>> cards;
  cards.reserve(canceled.size());
  for (const auto& id : canceled) cards.emplace_back(id, AgentStatus::kCanceled);
  // Cards come after the tokens, so a slow transcript write does not hold up the stopping of the
  // agents.
  auto carding = project_sub_agent_work_cards(deps, std::move(cards));
  co_await std::move(carding);
  co_return canceled;
}

}  // namespace tavolen::core::sub_agents
