#pragma once

#include <memory>

#include "core/memory/memory_store.h"
#include "core/skills/skills_manager.h"
#include "core/spaces/spaces_manager.h"
#include "core/tools/tool_dispatcher.h"
#include "core/widget_data/widget_data_store.h"
#include "core/workflows/workflows_manager.h"
#include "core/workspace/workspace_registry.h"

namespace tavolen::core::tool_catalogue {

// Registers the built-in handlers that need only the global workspace: the
// file tools (fs_read, fs_write, apply_patch) and the task-card drafter
// (draft_task_card). The sandboxed shell joins here once its runner exists;
// until then a call of shell_run is answered "unknown tool: shell_run".
void register_builtin_tools(tools::ToolDispatcher& dispatcher,
                            const std::shared_ptr<workspace::SharedWorkspace>& workspace);

// The stores behind memory_recall, record_widget_data and skill.
struct StoreToolParts {
  std::shared_ptr<const memory::SqliteMemoryStore> memory;
  // Answers which space is active; without it no space is.
  std::shared_ptr<const spaces::SpacesManager> spaces;
  widget_data::WidgetDataStore widget_data;
  std::shared_ptr<const skills::SkillsManager> skills;
};

// Registers the tools that read and write the core's stores: memory_recall,
// record_widget_data and skill.
void register_store_tools(tools::ToolDispatcher& dispatcher, StoreToolParts parts);

// Registers "workflow_run" on the workflows manager that the runner shares.
void register_workflow_tool(tools::ToolDispatcher& dispatcher,
                            std::shared_ptr<const workflows::WorkflowsManager> workflows);

}  // namespace tavolen::core::tool_catalogue
