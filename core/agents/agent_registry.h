#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/agents/roster_statements.h"
#include "core/agents/roster_store.h"
#include "core/task_loop/agent_activity.h"
#include "protocol/ids.h"
#include "protocol/results/notification_payloads.h"
#include "runtime/broadcast.h"

namespace tavolen::core::agents {

using AgentEvent = protocol::AgentEvent;

// The core's tree of every agent it knows, one RosterRow each: the
// supervising root, the user, the chat root of each conversation and every
// sub-agent spawned below them. It answers the tree's questions (lineage,
// children, subtree), keeps a finished agent finished, and carries the
// channel on which agent events are published for the interface. It has no
// lock of its own: the one SharedAgentRegistry of the core wraps it.
class AgentRegistry {
 public:
  // A subscriber that falls this far behind loses the oldest events.
  static constexpr std::size_t kEventCapacity = 256;
  // The finished leaves kept in memory while a store is attached.
  static constexpr std::size_t kKeptFinishedLeaves = 500;

  // Empty, with its event channel made.
  AgentRegistry();
  // The two built-in agents: "agent:root" (label "supervisor") and
  // "actor:user" (label "user"), both running in thread "main".
  static AgentRegistry single_agent();
  // Attaches the roster store (replacing an earlier one): from then on every
  // registration and status change is written to the roster and the agent's
  // "status.md", and registrations evict old finished leaves.
  void with_persistence(RosterStore store) { persistence_ = std::move(store); }
  const std::optional<RosterStore>& persistence() const { return persistence_; }

  // ---- queries (none changes the registry) ----
  std::optional<RosterRow> get(const protocol::AgentId& id) const;
  bool contains(const protocol::AgentId& id) const;
  // Every row, sorted by id (bytes, ascending).
  std::vector<RosterRow> all() const;
  // Calls `visit(const RosterRow&)` for every row, in no order, without
  // copying any.
  template <class Visit>
  void for_each_row(Visit&& visit) const {
    for (const auto& entry : agents_) visit(entry.second);
  }
  // The rows whose parent is `id`, sorted by id.
  std::vector<RosterRow> children(const protocol::AgentId& id) const;
  // `id`, its parent, the parent's parent and so on; a cycle ends the walk
  // before an id repeats, an unregistered id or a row without parent ends it.
  std::vector<protocol::AgentId> lineage(const protocol::AgentId& id) const;
  // The agent and all its descendants, sorted by id; empty when unknown.
  std::vector<protocol::AgentId> subtree(const protocol::AgentId& id) const;
  // Whether an eviction has removed an agent.
  bool pruned() const { return pruned_; }
  // The agent's mailbox task key (its thread id).
  std::optional<protocol::ThreadId> acp_task_key(const protocol::AgentId& id) const;
  // The store and the task key, for a caller that reads or writes the
  // agent's mailbox without holding the registry.
  struct MailboxTarget {
    RosterStore store;
    protocol::ThreadId task_key;
  };
  std::optional<MailboxTarget> acp_result_target(const protocol::AgentId& id) const;
  // The agent's "result.md" text, when there is one.
  std::optional<std::string> read_acp_result(const protocol::AgentId& id) const;
  // The status the agent's "status.md" implies: completed, failed, or
  // canceled (for canceled and rejected); none for any other state or file.
  std::optional<AgentStatus> mailbox_status(const protocol::AgentId& id) const;

  // ---- changes ----
  // Adds the agent; a row already under its id is replaced whole (its
  // current tool lost), which brings a finished id back to running. With a
  // store the row and a "spawned" status line are written first, and then
  // the finished leaves beyond kKeptFinishedLeaves are evicted.
  void register_agent(RosterRow row);
  // Applies only to a running agent: a finished one stays finished. Leaving
  // running clears the current tool. False when nothing changed. With a
  // store the change is written to the roster and the status file.
  bool set_status(const protocol::AgentId& id, AgentStatus status);
  // Many status changes, each under set_status's rule and in order (an id
  // named twice changes at most once when it leaves running); with a store
  // the changed rows are written in one roster transaction, then each status
  // file. Whether each one changed, in the same order.
  std::vector<bool> set_statuses(const std::vector<StatusChange>& changes);
  // set_statuses for changes whose roster rows are on disk already (a
  // sub-agent's ending is written before it is made known), made in memory
  // only: whether each changed, in order, and the status-file records of the
  // changed ones (none without a store), for the caller to write with
  // RosterStore::record_statuses off the registry's lock. A finished agent
  // changes no more, so nothing else writes those files meanwhile; only a new
  // registration under the same id would.
  struct WrittenStatuses {
    std::vector<bool> changed;
    std::vector<StatusRecord> status_files;
  };
  WrittenStatuses set_written_statuses(const std::vector<StatusChange>& changes);
  // Replaces the tool a running agent runs; false for any other agent.
  bool set_current_tool(const protocol::AgentId& id, std::optional<std::string> tool);
  // Removes the oldest finished leaves (by creation time, then id) beyond
  // `keep`; a finished agent that still has a child is never removed.
  // Decided once per call. Returns how many were removed.
  std::size_t prune_terminal_leaves(std::size_t keep);
  // Merges rows reloaded from the roster: rows already registered are
  // skipped; an adopted agent still running takes the status its mailbox
  // records, else canceled.
  void adopt_persisted(const std::vector<RosterRow>& rows);
  // The start-up reload of every roster row: a row is kept when its chain of
  // parents reaches a registered agent or a root row without a cycle or a
  // missing link; the others are dropped with one warning and deleted from
  // the roster. Kept agents still running settle as in adopt_persisted.
  void rehydrate(const std::vector<RosterRow>& rows);

  // ---- events ----
  // Sends the event; with no subscriber it is lost silently. Never waits.
  void emit(const AgentEvent& event);
  runtime::BroadcastReceiver<AgentEvent> subscribe() const { return events_.subscribe(); }

 private:
  // A running agent that was reloaded takes what its mailbox recorded.
  void settle_reloaded(const std::vector<protocol::AgentId>& ids);
  // set_statuses in memory only; the changes made are added to `written`.
  std::vector<bool> change_statuses(const std::vector<StatusChange>& changes,
                                    std::vector<StatusChange>& written);
  // The status-file records of changes made.
  std::vector<StatusRecord> status_records(const std::vector<StatusChange>& changes) const;
  // Writes the changed agents' status files, when a store is attached.
  void record_statuses(const std::vector<StatusChange>& changes) const;

  std::optional<RosterStore> persistence_;
  std::unordered_map<protocol::AgentId, RosterRow> agents_;
  runtime::BroadcastSender<AgentEvent> events_;
  bool pruned_ = false;
};

// A row that is finished and that no registered row names as its parent.
bool is_terminal_leaf(const RosterRow& row,
                      const std::unordered_set<protocol::AgentId>& parent_ids);

// The core's one registry behind its one lock, shared by every user. Each
// `with` is one short step: nothing waits while the lock is held. It tells
// the agent tree which tool a turn's agent runs.
class SharedAgentRegistry : public task_loop::AgentActivity {
 public:
  explicit SharedAgentRegistry(AgentRegistry registry) : registry_(std::move(registry)) {}

  template <class Operation>
  auto with(Operation&& operation) {
    std::lock_guard hold(mutex_);
    return std::forward<Operation>(operation)(registry_);
  }
  template <class Operation>
  auto with(Operation&& operation) const {
    std::lock_guard hold(mutex_);
    return std::forward<Operation>(operation)(std::as_const(registry_));
  }
  // Runs the operation only when the lock is free at once; whether it ran.
  // For a caller that must not wait behind the current holder.
  template <class Operation>
  bool try_with(Operation&& operation) {
    std::unique_lock hold(mutex_, std::try_to_lock);
    if (!hold.owns_lock()) return false;
    std::forward<Operation>(operation)(registry_);
    return true;
  }

  // Sets the agent's status as AgentRegistry::set_status does and, when it
  // changed, runs `on_changed(AgentRegistry&)` under the lock (to publish its
  // events). Changes asked for while another caller holds the lock are made
  // together by the next holder, their roster rows in one transaction: many
  // agents ending at once wait for one commit, not one each. Whether the
  // status changed.
  bool set_status_together(protocol::AgentId id, AgentStatus status,
                           std::function<void(AgentRegistry&)> on_changed);

  // Subscribed under the lock, so no event published after it is missed.
  runtime::BroadcastReceiver<AgentEvent> subscribe() const;
  // Publishes under the lock.
  void emit(const AgentEvent& event);

  void set_current_tool(const protocol::AgentId& agent_id,
                        std::optional<std::string_view> tool_name) override;
  void emit_tool_started(const protocol::AgentId& agent_id, std::string_view tool_use_id,
                         std::string_view tool_name, const nlohmann::json& input) override;
  void emit_tool_finished(const protocol::AgentId& agent_id, std::string_view tool_use_id,
                          std::string_view tool_name, std::string_view output,
                          bool is_error) override;

 private:
  // A status change waiting for the next holder of the lock.
  struct PendingStatus {
    protocol::AgentId id;
    AgentStatus status;
    std::function<void(AgentRegistry&)> on_changed;
    std::optional<bool> changed;  // set, under the registry's lock, once made
  };
  // Makes every waiting change; the caller holds the registry's lock.
  void make_pending_statuses();

  mutable std::mutex mutex_;
  AgentRegistry registry_;
  // Taken alone, or inside `mutex_`.
  std::mutex pending_mutex_;
  std::vector<std::shared_ptr<PendingStatus>> pending_statuses_;
};

}  // namespace tavolen::core::agents
