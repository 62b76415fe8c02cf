/*
 * Keeps a workspace state per agent and falls back to the shared global one for agents without an
 * entry. The scope map is touched only under its mutex, and states are handed out by value.
 */
#include "core/workspace/workspace_registry.h"

namespace tavolen::core::workspace {

std::shared_ptr<WorkspaceRegistry> WorkspaceRegistry::create(
    std::shared_ptr<SharedWorkspace> global) {
  return std::shared_ptr<WorkspaceRegistry>(new WorkspaceRegistry(std::move(global)));
}

WorkspaceState WorkspaceRegistry::resolve_for(const protocol::AgentId& agent) const {
  {
    std::lock_guard hold(scopes_mutex_);
    if (const auto found = scopes_.find(agent); found != scopes_.end()) return found->second;
  }
  // Released first: the global lock is taken only with the scope map free.
  return global_->read();
}

void WorkspaceRegistry::seed_from_parent(const protocol::AgentId& child,
                                         const protocol::AgentId& parent) {
  // Must come before the lock, because resolve_for() takes the same mutex. A parent without a
  // scope passes on the global state of this moment, which the child then keeps as its own entry.
  WorkspaceState inherited = resolve_for(parent);
  std::lock_guard hold(scopes_mutex_);
  scopes_.insert_or_assign(child, std::move(inherited));
}

void WorkspaceRegistry::set_scope(const protocol::AgentId& agent, WorkspaceState state) {
  std::lock_guard hold(scopes_mutex_);
  scopes_.insert_or_assign(agent, std::move(state));
}

void WorkspaceRegistry::narrow_scope(const protocol::AgentId& agent,
                                     const std::vector<std::filesystem::path>& paths) {
  std::lock_guard hold(scopes_mutex_);
  const auto found = scopes_.find(agent);
  // An agent without a scope is left without one and goes on reading the global state.
  if (found == scopes_.end()) return;
  found->second = found->second.narrow_to(paths);
}

void WorkspaceRegistry::remove(const protocol::AgentId& agent) {
  std::lock_guard hold(scopes_mutex_);
  // Afterwards the agent resolves to the global state again; erasing an unknown agent does
  // nothing.
  scopes_.erase(agent);
}

}  // namespace tavolen::core::workspace
