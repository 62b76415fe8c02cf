#include "core/agents/agent_registry.h"

#include <algorithm>
#include <tuple>

#include "base/log.h"

namespace tavolen::core::agents {

namespace {

RosterRow built_in(std::string id, std::string label) {
  RosterRow row;
  row.id = std::move(id);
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
bool lineage_is_sound(const RosterRow& row, const std::unordered_set<std::string>& known,
                      const std::unordered_map<std::string, const RosterRow*>& pending) {
  std::unordered_set<std::string> visited;
  std::string current = row.id;
  for (;;) {
    if (!visited.insert(current).second) return false;  // a cycle
    if (known.contains(current)) return true;
    const auto found = pending.find(current);
    if (found == pending.end()) return false;    // dangling
    if (!found->second->parent_id) return true;  // a root row
    current = *found->second->parent_id;
  }
}

}  // namespace

AgentRegistry::AgentRegistry()
    : events_(runtime::broadcast<AgentEvent>(runtime::Executor{}, kEventCapacity).first) {}

AgentRegistry AgentRegistry::single_agent() {
  AgentRegistry registry;
  registry.register_agent(built_in(std::string(protocol::kSupervisorAgentId), "supervisor"));
  registry.register_agent(built_in(std::string(protocol::kUserActorId), "user"));
  return registry;
}

std::optional<RosterRow> AgentRegistry::get(std::string_view id) const {
  const auto found = agents_.find(std::string(id));
  if (found == agents_.end()) return std::nullopt;
  return found->second;
}

bool AgentRegistry::contains(std::string_view id) const {
  return agents_.contains(std::string(id));
}

std::vector<RosterRow> AgentRegistry::all() const {
  std::vector<RosterRow> rows;
  rows.reserve(agents_.size());
  for (const auto& [id, row] : agents_) rows.push_back(row);
  sort_by_id(rows);
  return rows;
}

std::vector<RosterRow> AgentRegistry::children(std::string_view id) const {
  std::vector<RosterRow> rows;
  for (const auto& [key, row] : agents_) {
    if (row.parent_id && *row.parent_id == id) rows.push_back(row);
  }
  sort_by_id(rows);
  return rows;
}

std::vector<std::string> AgentRegistry::lineage(std::string_view id) const {
  std::vector<std::string> ids;
  std::string current(id);
  for (;;) {
    if (std::ranges::find(ids, current) != ids.end()) break;
    ids.push_back(current);
    const auto found = agents_.find(current);
    if (found == agents_.end() || !found->second.parent_id) break;
    current = *found->second.parent_id;
  }
  return ids;
}

std::vector<std::string> AgentRegistry::subtree(std::string_view id) const {
  if (!contains(id)) return {};
  std::unordered_set<std::string> seen{std::string(id)};
  std::vector<std::string> stack{std::string(id)};
  while (!stack.empty()) {
    const std::string next = std::move(stack.back());
    stack.pop_back();
    for (const auto& child : children(next)) {
      if (seen.insert(child.id).second) stack.push_back(child.id);
    }
  }
  std::vector<std::string> ids(seen.begin(), seen.end());
  std::ranges::sort(ids);
  return ids;
}

std::optional<std::string> AgentRegistry::acp_task_key(std::string_view id) const {
  const auto found = agents_.find(std::string(id));
  if (found == agents_.end()) return std::nullopt;
  return found->second.thread_id.str();
}

std::optional<AgentRegistry::MailboxTarget> AgentRegistry::acp_result_target(
    std::string_view id) const {
  if (!persistence_) return std::nullopt;
  auto key = acp_task_key(id);
  if (!key) return std::nullopt;
  return MailboxTarget{*persistence_, std::move(*key)};
}

std::optional<std::string> AgentRegistry::read_acp_result(std::string_view id) const {
  const auto target = acp_result_target(id);
  if (!target) return std::nullopt;
  return target->store.read_result(target->task_key);
}

std::optional<AgentStatus> AgentRegistry::mailbox_status(std::string_view id) const {
  const auto target = acp_result_target(id);
  if (!target) return std::nullopt;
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
    persistence_->record_status(row.thread_id.str(), row.id, row.status, "spawned");
  }
  std::string id = row.id;
  agents_.insert_or_assign(std::move(id), std::move(row));
  if (persistence_) prune_terminal_leaves(kKeptFinishedLeaves);
}

bool AgentRegistry::set_status(std::string_view id, AgentStatus status) {
  const auto found = agents_.find(std::string(id));
  if (found == agents_.end() || found->second.status != AgentStatus::kRunning) return false;
  found->second.status = status;
  if (status != AgentStatus::kRunning) found->second.current_tool.reset();
  if (persistence_) {
    persistence_->set_status(id, status);
    persistence_->record_status(found->second.thread_id.str(), id, status, status_note(status));
  }
  return true;
}

std::vector<bool> AgentRegistry::set_statuses(
    const std::vector<std::pair<std::string, AgentStatus>>& changes) {
  std::vector<bool> changed;
  changed.reserve(changes.size());
  std::vector<std::pair<std::string, AgentStatus>> written;
  for (const auto& [id, status] : changes) {
    const auto found = agents_.find(id);
    const bool running = found != agents_.end() && found->second.status == AgentStatus::kRunning;
    changed.push_back(running);
    if (!running) continue;
    found->second.status = status;
    if (status != AgentStatus::kRunning) found->second.current_tool.reset();
    written.emplace_back(id, status);
  }
  if (!persistence_ || written.empty()) return changed;
  persistence_->set_statuses(written);
  for (const auto& [id, status] : written) {
    persistence_->record_status(agents_.at(id).thread_id.str(), id, status, status_note(status));
  }
  return changed;
}

bool AgentRegistry::set_current_tool(std::string_view id, std::optional<std::string> tool) {
  const auto found = agents_.find(std::string(id));
  if (found == agents_.end() || found->second.status != AgentStatus::kRunning) return false;
  found->second.current_tool = std::move(tool);
  return true;
}

std::size_t AgentRegistry::prune_terminal_leaves(std::size_t keep) {
  if (agents_.size() <= keep) return 0;
  std::unordered_set<std::string> parents;
  for (const auto& [id, row] : agents_) {
    if (row.parent_id) parents.insert(*row.parent_id);
  }
  std::vector<std::pair<std::int64_t, std::string>> candidates;
  for (const auto& [id, row] : agents_) {
    if (is_terminal_leaf(row, parents)) candidates.emplace_back(row.created_at, id);
  }
  if (candidates.size() <= keep) return 0;
  std::ranges::sort(candidates);
  const std::size_t removed = candidates.size() - keep;
  for (std::size_t i = 0; i < removed; ++i) agents_.erase(candidates[i].second);
  pruned_ = true;
  return removed;
}

// Rows still running after a restart take the state their mailbox recorded,
// else canceled; the roster takes all of them in one commit.
void AgentRegistry::settle_reloaded(const std::vector<std::string>& ids) {
  std::vector<std::pair<std::string, AgentStatus>> settled;
  for (const auto& id : ids) {
    const auto found = agents_.find(id);
    if (found == agents_.end() || found->second.status != AgentStatus::kRunning) continue;
    const AgentStatus status = mailbox_status(id).value_or(AgentStatus::kCanceled);
    found->second.status = status;
    found->second.current_tool.reset();
    settled.emplace_back(id, status);
  }
  if (!persistence_ || settled.empty()) return;
  persistence_->set_statuses(settled);
  for (const auto& [id, status] : settled) {
    persistence_->record_status(agents_.at(id).thread_id.str(), id, status, status_note(status));
  }
}

void AgentRegistry::adopt_persisted(const std::vector<RosterRow>& rows) {
  std::vector<std::string> adopted;
  for (const auto& row : rows) {
    if (agents_.contains(row.id)) continue;
    agents_.emplace(row.id, row);
    adopted.push_back(row.id);
  }
  settle_reloaded(adopted);
}

void AgentRegistry::rehydrate(const std::vector<RosterRow>& rows) {
  std::unordered_set<std::string> known;
  for (const auto& [id, row] : agents_) known.insert(id);
  std::unordered_map<std::string, const RosterRow*> pending;
  for (const auto& row : rows) pending.emplace(row.id, &row);
  std::vector<const RosterRow*> ordered;
  for (const auto& row : rows) ordered.push_back(&row);
  std::ranges::sort(ordered, [](const RosterRow* a, const RosterRow* b) {
    return std::tie(a->created_at, a->id) < std::tie(b->created_at, b->id);
  });
  std::vector<std::string> accepted;
  std::vector<std::string> rejected;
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
    if (persistence_) persistence_->remove(rejected);
  }
  settle_reloaded(accepted);
}

void AgentRegistry::emit(const AgentEvent& event) { events_.send(event); }

bool is_terminal_leaf(const RosterRow& row, const std::unordered_set<std::string>& parent_ids) {
  return row.status != AgentStatus::kRunning && !parent_ids.contains(row.id);
}

bool SharedAgentRegistry::set_status_together(std::string id, AgentStatus status,
                                              std::function<void(AgentRegistry&)> on_changed) {
  auto change = std::make_shared<PendingStatus>(
      PendingStatus{std::move(id), status, std::move(on_changed), std::nullopt});
  {
    std::lock_guard queue(pending_mutex_);
    pending_statuses_.push_back(change);
  }
  std::lock_guard hold(mutex_);
  // A holder before us may have made our change already; if not, we make it
  // with every other change waiting now.
  if (!change->changed) make_pending_statuses();
  return change->changed.value_or(false);
}

void SharedAgentRegistry::make_pending_statuses() {
  std::vector<std::shared_ptr<PendingStatus>> batch;
  {
    std::lock_guard queue(pending_mutex_);
    batch.swap(pending_statuses_);
  }
  std::vector<std::pair<std::string, AgentStatus>> changes;
  changes.reserve(batch.size());
  for (const auto& change : batch) changes.emplace_back(change->id, change->status);
  const auto changed = registry_.set_statuses(changes);
  for (std::size_t i = 0; i < batch.size(); ++i) {
    batch[i]->changed = changed[i];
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

void SharedAgentRegistry::set_current_tool(std::string_view agent_id,
                                           std::optional<std::string_view> tool_name) {
  std::lock_guard hold(mutex_);
  std::optional<std::string> tool;
  if (tool_name) tool.emplace(*tool_name);
  if (!registry_.set_current_tool(agent_id, tool)) return;
  registry_.emit(protocol::AgentCurrentToolChanged{std::string(agent_id), std::move(tool)});
}

void SharedAgentRegistry::emit_tool_started(std::string_view agent_id, std::string_view tool_use_id,
                                            std::string_view tool_name,
                                            const nlohmann::json& input) {
  emit(protocol::AgentToolStarted{std::string(agent_id), std::string(tool_use_id),
                                  std::string(tool_name), input});
}

void SharedAgentRegistry::emit_tool_finished(std::string_view agent_id,
                                             std::string_view tool_use_id,
                                             std::string_view tool_name, std::string_view output,
                                             bool is_error) {
  emit(protocol::AgentToolFinished{std::string(agent_id), std::string(tool_use_id),
                                   std::string(tool_name), std::string(output), is_error});
}

}  // namespace tavolen::core::agents
