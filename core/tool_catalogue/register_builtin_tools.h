#pragma once

#include <memory>

#include "core/tools/tool_dispatcher.h"
#include "core/workflows/workflows_manager.h"
#include "core/workspace/workspace_registry.h"

namespace tavolen::core::tool_catalogue {

// Registers the built-in handlers that need only the global workspace: the
// file tools (fs_read, fs_write, apply_patch) and the task-card drafter
// (draft_task_card). The sandboxed shell joins here once its runner exists;
// until then a call of shell_run is answered "unknown tool: shell_run".
void register_builtin_tools(tools::ToolDispatcher& dispatcher,
                            const std::shared_ptr<workspace::SharedWorkspace>& workspace);

// Registers "workflow_run" on the workflows manager that the runner shares.
void register_workflow_tool(tools::ToolDispatcher& dispatcher,
                            std::shared_ptr<const workflows::WorkflowsManager> workflows);

}  // namespace tavolen::core::tool_catalogue
