#pragma once

#include <memory>

#include "core/tools/tool_dispatcher.h"
#include "core/workspace/workspace_registry.h"

namespace tavolen::core::tool_catalogue {

// Registers the built-in handlers that need only the global workspace: the
// file tools (fs_read, fs_write, apply_patch). The task-card drafter and the
// sandboxed shell join here once their runners exist; until then a call of
// draft_task_card or shell_run is answered "unknown tool: <name>".
void register_builtin_tools(tools::ToolDispatcher& dispatcher,
                            const std::shared_ptr<workspace::SharedWorkspace>& workspace);

}  // namespace tavolen::core::tool_catalogue
