#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "core/workspace/workspace_state.h"
#include "protocol/ids.h"

namespace tavolen::core::workspace {

// The core's global workspace state behind a reader-writer lock: readers
// never wait for each other, and a writer only swaps in a state it computed
// beforehand.
class SharedWorkspace {
 public:
  explicit SharedWorkspace(WorkspaceState state) : state_(std::move(state)) {}

  // A copy: later replacements do not reach it.
  WorkspaceState read() const {
    std::shared_lock hold(mutex_);
    return state_;
  }

  void replace(WorkspaceState state) {
    std::unique_lock hold(mutex_);
    state_ = std::move(state);
  }

 private:
  mutable std::shared_mutex mutex_;
  WorkspaceState state_;
};

// Which workspace state applies to each agent: its own when one was set for
// it, else the global one, so an unscoped agent follows the active place
// while a scoped sub-agent keeps the reach it got at spawn time. States go
// in and out as copies. The scope map and the global state are never locked
// together.
class WorkspaceRegistry {
 public:
  static std::shared_ptr<WorkspaceRegistry> create(std::shared_ptr<SharedWorkspace> global);

  const std::shared_ptr<SharedWorkspace>& global() const { return global_; }

  // The agent's own state, else the global one.
  WorkspaceState resolve_for(const protocol::AgentId& agent) const;
  // Gives the child a copy of what the parent resolves to.
  void seed_from_parent(const protocol::AgentId& child, const protocol::AgentId& parent);
  void set_scope(const protocol::AgentId& agent, WorkspaceState state);
  // Narrows the agent's own state to the paths; an agent that follows the
  // global state is left alone.
  void narrow_scope(const protocol::AgentId& agent,
                    const std::vector<std::filesystem::path>& paths);
  // The agent follows the global state again.
  void remove(const protocol::AgentId& agent);

 private:
  explicit WorkspaceRegistry(std::shared_ptr<SharedWorkspace> global)
      : global_(std::move(global)) {}

  std::shared_ptr<SharedWorkspace> global_;
  mutable std::mutex scopes_mutex_;
  std::unordered_map<protocol::AgentId, WorkspaceState> scopes_;
};

}  // namespace tavolen::core::workspace
