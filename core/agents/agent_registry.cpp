/*
 * Keeps the agent tree in memory, mirrors it to an optional store and carries the channel for its
 * events. Rows enter through register_agent, adopt_persisted or rehydrate; later status changes
 * apply only while the row is still running, so the first ending wins. AgentRegistry does not
 * publish status changes itself: the caller does, for instance from the on_changed callback.
 * SharedAgentRegistry puts one mutex around all this and gathers status changes that wait for it
 * into one batch.
 */
#include "core/agents/agent_registry.h"

#include <algorithm>
#include <tuple>

#include "base/log.h"

namespace tavolen::core::agents {

namespace {

RosterRow built_in(std::string_view id, std::string label) {
  RosterRow row;
  row.id = protocol::AgentId(id);
  row.label = std::move(label);
  row.thread_id = protocol::ThreadId("main");
  row.status = AgentStatus::kRunning;
  row.visibility = protocol::AgentVisibility::kVisible;
  row.created_at = 0;
  return row;
}

void sort_by_id(std::vector<RosterRow>& rows) { std::ranges::sort(rows, {}, &RosterRow::id); }

// The history note of a status change.
std::string_view status_note(AgentStatus status) {
  switch (status) {
    case AgentStatus::kRunning:
      return "running";
    case AgentStatus::kCompleted:
      return "completed";
    case AgentStatus::kFailed:
      return "failed";
    case AgentStatus::kCanceled:
      return "canceled";
  }
  return "running";
}

// Whether the row's chain of parents reaches a known agent or a root row
// without a cycle or a missing link.
bool lineage_is_sound(const RosterRow& row, const std::unordered_set<protocol::AgentId>& known,
                      const std::unordered_map<protocol::AgentId, const RosterRow*>& pending) {
  // Follows parent ids until the answer is known. With a under b and b under a, the walk sees a, b
  // and a again, and fails; a parent found in neither map fails too. A sound chain is also sound
  // for every parent along it, so rehydrate never keeps a child and drops its parent.
  std::unordered_set<protocol::AgentId> visited;
  protocol::AgentId current = row.id;
  for (;;) {
    if (!visited.insert(current).second) return false;  // a cycle
    if (known.contains(current)) return true;
    const auto found = pending.find(current);
    if (found == pending.end()) return false;  // dangling
    const auto& parent = found->second->parent_id;
    if (!parent) return true;  // a root row
    current = *parent;
  }
}

}  // namespace

AgentRegistry::AgentRegistry()
    : events_(runtime::broadcast<AgentEvent>(runtime::Executor{}, kEventCapacity).first) {}

AgentRegistry AgentRegistry::single_agent() {
  AgentRegistry registry;
  registry.register_agent(built_in(protocol::kSupervisorAgentId, "supervisor"));
  registry.register_agent(built_in(protocol::kUserActorId, "user"));
  return registry;
}

std::optional<RosterRow> AgentRegistry::get(const protocol::AgentId& id) const {
  const auto found = agents_.find(id);
  if (found == agents_.end()) return std::nullopt;
  return found->second;
}

bool AgentRegistry::contains(const protocol::AgentId& id) const { return agents_.contains(id); }

std::vector<RosterRow> AgentRegistry::all() const {
  std::vector<RosterRow> rows;
  rows.reserve(agents_.size());
  for (const auto& [id, row] : agents_) rows.push_back(row);
  sort_by_id(rows);
  return rows;
}

std::vector<RosterRow> AgentRegistry::children(const protocol::AgentId& id) const {
  std::vector<RosterRow> rows;
  // There is no index by parent, so each call scans the whole map, and subtree() does one such
  // scan per agent it visits.
  for (const auto& [key, row] : agents_) {
    if (row.parent_id && *row.parent_id == id) rows.push_back(row);
  }
  sort_by_id(rows);
  return rows;
}

std::vector<protocol::AgentId> AgentRegistry::lineage(const protocol::AgentId& id) const {
  std::vector<protocol::AgentId> ids;
  protocol::AgentId current = id;
  for (;;) {
    if (std::ranges::find(ids, current) != ids.end()) break;
    // Added before the lookup, so an unregistered id still appears: the lineage of an unknown x is
    // {x}, and a missing parent is the last entry.
    ids.push_back(current);
    const auto found = agents_.find(current);
    if (found == agents_.end()) break;
    const auto& parent = found->second.parent_id;
    if (!parent) break;
    current = *parent;
  }
  return ids;
}

std::vector<protocol::AgentId> AgentRegistry::subtree(const protocol::AgentId& id) const {
  if (!contains(id)) return {};
  std::unordered_set<protocol::AgentId> seen{id};
  std::vector<protocol::AgentId> stack{id};
  while (!stack.empty()) {
    const protocol::AgentId next = std::move(stack.back());
    stack.pop_back();
    for (const auto& child : children(next)) {
      // An agent is pushed only the first time it is seen; without this a cycle of parents would
      // keep the loop going forever.
      if (seen.insert(child.id).second) stack.push_back(child.id);
    }
  }
  std::vector<protocol::AgentId> ids(seen.begin(), seen.end());
  std::ranges::sort(ids);
  return ids;
}

std::optional<protocol::ThreadId> AgentRegistry::acp_task_key(const protocol::AgentId& id) const {
  const auto found = agents_.find(id);
  if (found == agents_.end()) return std::nullopt;
  return found->second.thread_id;
}

std::optional<AgentRegistry::MailboxTarget> AgentRegistry::acp_result_target(
    const protocol::AgentId& id) const {
  if (!persistence_) return std::nullopt;
  auto key = acp_task_key(id);
  if (!key) return std::nullopt;
  // The target carries its own store object and key, so it can be used after the registry's lock
  // is released.
  return MailboxTarget{*persistence_, std::move(*key)};
}

std::optional<std::string> AgentRegistry::read_acp_result(const protocol::AgentId& id) const {
  const auto target = acp_result_target(id);
  if (!target) return std::nullopt;
  return target->store.read_result(target->task_key);
}

std::optional<AgentStatus> AgentRegistry::mailbox_status(const protocol::AgentId& id) const {
  const auto target = acp_result_target(id);
  if (!target) return std::nullopt;
  // A state that cannot be read counts as working, which falls to the default and gives none. The
  // result is therefore never kRunning, and settle_reloaded relies on that.
  switch (target->store.read_status_state(target->task_key).value_or(acp::TaskState::kWorking)) {
    case acp::TaskState::kCompleted:
      return AgentStatus::kCompleted;
    case acp::TaskState::kFailed:
      return AgentStatus::kFailed;
    case acp::TaskState::kCanceled:
    case acp::TaskState::kRejected:
      return AgentStatus::kCanceled;
    default:
      return std::nullopt;
  }
}

void AgentRegistry::register_agent(RosterRow row) {
  if (persistence_) {
    persistence_->upsert(row);
    persistence_->record_status(row.thread_id, row.id, row.status, "spawned");
  }
  // The id is copied out first because the row that holds it is moved in the next call.
  protocol::AgentId id = row.id;
  agents_.insert_or_assign(std::move(id), std::move(row));
  // Runs after the insertion, so the new row counts as a child of its parent and protects it from
  // eviction.
  if (persistence_) prune_terminal_leaves(kKeptFinishedLeaves);
}

bool AgentRegistry::set_status(const protocol::AgentId& id, AgentStatus status) {
  const auto found = agents_.find(id);
  if (found == agents_.end() || found->second.status != AgentStatus::kRunning) return false;
  found->second.status = status;
  // Setting a running agent to running again passes the check above: the tool is kept, the store
  // is written and the answer is true.
  if (status != AgentStatus::kRunning) found->second.current_tool.reset();
  if (persistence_) {
    persistence_->set_status(id, status);
    persistence_->record_status(found->second.thread_id, id, status, status_note(status));
  }
  return true;
}

std::vector<bool> AgentRegistry::set_statuses(const std::vector<StatusChange>& changes) {
  std::vector<StatusChange> written;
  auto changed = change_statuses(changes, written);
  if (!persistence_ || written.empty()) return changed;
  // One roster write covers the whole batch; the status files follow it.
  persistence_->set_statuses(written);
  record_statuses(written);
  return changed;
}

AgentRegistry::WrittenStatuses AgentRegistry::set_written_statuses(
    const std::vector<StatusChange>& changes) {
  std::vector<StatusChange> written;
  WrittenStatuses made{change_statuses(changes, written), {}};
  // Must come after change_statuses has filled `written`. The files are not written here: the
  // records go back to the caller, who can do that without the lock.
  if (persistence_) made.status_files = status_records(written);
  return made;
}

std::vector<bool> AgentRegistry::change_statuses(const std::vector<StatusChange>& changes,
                                                 std::vector<StatusChange>& written) {
  std::vector<bool> changed;
  changed.reserve(changes.size());
  for (const auto& [id, status] : changes) {
    const auto found = agents_.find(id);
    // Read for each entry after the earlier ones were applied. For a running agent a, the changes
    // {a completed, a failed} give {true, false}, and `written` holds just the first.
    const bool running = found != agents_.end() && found->second.status == AgentStatus::kRunning;
    changed.push_back(running);
    if (!running) continue;
    found->second.status = status;
    if (status != AgentStatus::kRunning) found->second.current_tool.reset();
    written.emplace_back(id, status);
  }
  return changed;
}

bool AgentRegistry::set_current_tool(const protocol::AgentId& id, std::optional<std::string> tool) {
  const auto found = agents_.find(id);
  if (found == agents_.end() || found->second.status != AgentStatus::kRunning) return false;
  found->second.current_tool = std::move(tool);
  return true;
}

std::size_t AgentRegistry::prune_terminal_leaves(std::size_t keep) {
  // There cannot be more finished leaves than agents, so a small registry skips the scans.
  if (agents_.size() <= keep) return 0;
  std::unordered_set<protocol::AgentId> parents;
  for (const auto& [id, row] : agents_) {
    if (row.parent_id) parents.insert(*row.parent_id);
  }
  std::vector<std::pair<std::int64_t, protocol::AgentId>> candidates;
  for (const auto& [id, row] : agents_) {
    if (is_terminal_leaf(row, parents)) candidates.emplace_back(row.created_at, id);
  }
  if (candidates.size() <= keep) return 0;
  // Pairs compare by creation time, then id, which puts the oldest first. With 503 candidates and
  // keep 500, the first 3 are erased.
  std::ranges::sort(candidates);
  const std::size_t removed = candidates.size() - keep;
  // Erases from memory only; the store keeps its rows. `parents` is not updated, so an agent that
  // loses its last child here can be evicted in a later call at the earliest.
  for (std::size_t i = 0; i < removed; ++i) agents_.erase(candidates[i].second);
  pruned_ = true;
  return removed;
}

// Rows still running after a restart take the state their mailbox recorded,
// else canceled; the roster takes all of them in one commit.
void AgentRegistry::settle_reloaded(const std::vector<protocol::AgentId>& ids) {
  std::vector<StatusChange> settled;
  for (const auto& id : ids) {
    const auto found = agents_.find(id);
    if (found == agents_.end() || found->second.status != AgentStatus::kRunning) continue;
    // Without a store there is no mailbox to ask, so the agent becomes canceled. Either way it
    // leaves running, since the process that ran it is gone.
    const AgentStatus status = mailbox_status(id).value_or(AgentStatus::kCanceled);
    found->second.status = status;
    found->second.current_tool.reset();
    settled.emplace_back(id, status);
  }
  if (!persistence_ || settled.empty()) return;
  persistence_->set_statuses(settled);
  record_statuses(settled);
}

std::vector<StatusRecord> AgentRegistry::status_records(
    const std::vector<StatusChange>& changes) const {
  std::vector<StatusRecord> records;
  records.reserve(changes.size());
  for (const auto& [id, status] : changes) {
    // at() throws for an unknown id; callers pass only changes they have just applied to rows in
    // the map.
    records.push_back({agents_.at(id).thread_id, id, status, status_note(status)});
  }
  return records;
}

void AgentRegistry::record_statuses(const std::vector<StatusChange>& changes) const {
  if (!persistence_) return;
  persistence_->record_statuses(status_records(changes));
}

void AgentRegistry::adopt_persisted(const std::vector<RosterRow>& rows) {
  std::vector<protocol::AgentId> adopted;
  for (const auto& row : rows) {
    // The row in memory is newer than the reloaded one and wins; a repeated id within `rows` is
    // skipped the same way. Parents are not checked here, unlike in rehydrate.
    if (agents_.contains(row.id)) continue;
    agents_.emplace(row.id, row);
    adopted.push_back(row.id);
  }
  settle_reloaded(adopted);
}

void AgentRegistry::rehydrate(const std::vector<RosterRow>& rows) {
  std::unordered_set<protocol::AgentId> known;
  for (const auto& [id, row] : agents_) known.insert(id);
  std::unordered_map<protocol::AgentId, const RosterRow*> pending;
  // Holds pointers into `rows`, as `ordered` does, so the rows are copied only when accepted.
  for (const auto& row : rows) pending.emplace(row.id, &row);
  std::vector<const RosterRow*> ordered;
  ordered.reserve(rows.size());
  for (const auto& row : rows) ordered.push_back(&row);
  // Fixes the order in which rows are added and settled. Soundness does not depend on it: a child
  // whose parent comes later is still accepted, because `pending` already holds every row.
  std::ranges::sort(ordered, [](const RosterRow* a, const RosterRow* b) {
    return std::tie(a->created_at, a->id) < std::tie(b->created_at, b->id);
  });
  std::vector<protocol::AgentId> accepted;
  std::vector<protocol::AgentId> rejected;
  for (const RosterRow* row : ordered) {
    if (agents_.contains(row->id)) continue;
    if (lineage_is_sound(*row, known, pending)) {
      agents_.emplace(row->id, *row);
      accepted.push_back(row->id);
    } else {
      rejected.push_back(row->id);
    }
  }
  if (!rejected.empty()) {
    base::log().warn("dropped roster rows with dangling/cyclic lineage on rehydrate count={}",
                     rejected.size());
    // Deleted from the store as well, or the same rows would be rejected again at each start.
    if (persistence_) persistence_->remove(rejected);
  }
  settle_reloaded(accepted);
}

void AgentRegistry::emit(const AgentEvent& event) { events_.send(event); }

bool is_terminal_leaf(const RosterRow& row,
                      const std::unordered_set<protocol::AgentId>& parent_ids) {
  return row.status != AgentStatus::kRunning && !parent_ids.contains(row.id);
}

bool SharedAgentRegistry::set_status_together(protocol::AgentId id, AgentStatus status,
                                              std::function<void(AgentRegistry&)> on_changed) {
  auto change = std::make_shared<PendingStatus>(
      PendingStatus{std::move(id), status, std::move(on_changed), std::nullopt});
  {
    // This lock is released before mutex_ is taken. make_pending_statuses takes the two in the
    // opposite nesting, so holding both here could deadlock. Example: while A holds mutex_, B, C
    // and D queue up; whichever gets it first makes all three changes, and the other two find
    // theirs done.
    std::lock_guard queue(pending_mutex_);
    pending_statuses_.push_back(change);
  }
  std::lock_guard hold(mutex_);
  // A holder before us may have made our change already; if not, we make it
  // with every other change waiting now.
  if (!change->changed) make_pending_statuses();
  // The result is set by now: whoever took the change from the queue kept mutex_ until its batch
  // was finished.
  return change->changed.value_or(false);
}

void SharedAgentRegistry::make_pending_statuses() {
  std::vector<std::shared_ptr<PendingStatus>> batch;
  {
    std::lock_guard queue(pending_mutex_);
    // Swapping empties the queue in one step and keeps its lock short; requests that arrive after
    // this wait for the next batch.
    batch.swap(pending_statuses_);
  }
  std::vector<StatusChange> changes;
  changes.reserve(batch.size());
  for (const auto& change : batch) changes.emplace_back(change->id, change->status);
  const auto changed = registry_.set_statuses(changes);
  for (std::size_t i = 0; i < batch.size(); ++i) {
    // Set even when the answer is false, since an empty value means "not made yet" to the waiting
    // caller.
    batch[i]->changed = changed[i];
    // Callbacks start after the whole batch is applied, so each sees the others' new statuses too.
    // They may run on another caller's thread, and under mutex_, which is not recursive: they must
    // use the registry they are given and not call back into SharedAgentRegistry.
    if (changed[i] && batch[i]->on_changed) batch[i]->on_changed(registry_);
  }
}

runtime::BroadcastReceiver<AgentEvent> SharedAgentRegistry::subscribe() const {
  std::lock_guard hold(mutex_);
  return registry_.subscribe();
}

void SharedAgentRegistry::emit(const AgentEvent& event) {
  std::lock_guard hold(mutex_);
  registry_.emit(event);
}

void SharedAgentRegistry::set_current_tool(const protocol::AgentId& agent_id,
                                           std::optional<std::string_view> tool_name) {
  std::lock_guard hold(mutex_);
  std::optional<std::string> tool;
  if (tool_name) tool.emplace(*tool_name);
  // Passes a copy, because the event below still needs the name. An unknown or finished agent
  // changes nothing and so publishes nothing.
  if (!registry_.set_current_tool(agent_id, tool)) return;
  registry_.emit(protocol::AgentCurrentToolChanged{agent_id.str(), std::move(tool)});
}

void SharedAgentRegistry::emit_tool_started(const protocol::AgentId& agent_id,
                                            std::string_view tool_use_id,
                                            std::string_view tool_name,
                                            const nlohmann::json& input) {
  // Goes out without looking the agent up, so an unknown or finished id is published too. The
  // views are copied into strings because a receiver may read the event after the caller's buffers
  // are gone.
  emit(protocol::AgentToolStarted{agent_id.str(), std::string(tool_use_id), std::string(tool_name),
                                  input});
}

void SharedAgentRegistry::emit_tool_finished(const protocol::AgentId& agent_id,
                                             std::string_view tool_use_id,
                                             std::string_view tool_name, std::string_view output,
                                             bool is_error) {
  emit(protocol::AgentToolFinished{agent_id.str(), std::string(tool_use_id), std::string(tool_name),
                                   std::string(output), is_error});
}

}  // namespace tavolen::core::agents
