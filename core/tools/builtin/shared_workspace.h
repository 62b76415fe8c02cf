#pragma once

#include <memory>
#include <shared_mutex>

#include "core/workspace/workspace_state.h"

namespace tavolen::core::tools {

// The core's global workspace, shared by the tools that work in it: read
// under the shared lock for the length of a call, replaced under the
// exclusive one.
struct SharedWorkspace {
  mutable std::shared_mutex lock;
  workspace::WorkspaceState state;
};

using SharedWorkspaceHandle = std::shared_ptr<SharedWorkspace>;

}  // namespace tavolen::core::tools
