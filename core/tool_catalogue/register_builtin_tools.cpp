/*
 * Binds handlers to the tool names under which the dispatcher finds them, in three groups split by
 * what the handlers depend on. The name strings must equal those in the catalogue specs, and
 * nothing here checks that.
 */
#include "core/tool_catalogue/register_builtin_tools.h"

#include <memory>

#include "core/file_tools/file_tool_handlers.h"
#include "core/task_card/draft_task_card_tool.h"
#include "core/tools/builtin/load_skill.h"
#include "core/tools/builtin/memory_recall.h"
#include "core/tools/builtin/record_widget_data.h"
#include "core/tools/builtin/run_workflow.h"

namespace tavolen::core::tool_catalogue {

void register_builtin_tools(tools::ToolDispatcher& dispatcher,
                            const std::shared_ptr<workspace::SharedWorkspace>& workspace) {
  file_tools::register_file_tools(dispatcher, workspace);
  dispatcher.register_handler("draft_task_card", std::make_unique<task_card::DraftTaskCard>());
}

// The parts come by value so that each store can be moved into the handler that uses it; the
// caller's shared pointers keep their own share.
void register_store_tools(tools::ToolDispatcher& dispatcher, StoreToolParts parts) {
  // The spaces manager goes to memory_recall alone, as the other two handlers take just their own
  // store.
  dispatcher.register_handler(
      "memory_recall",
      std::make_unique<tools::MemoryRecall>(std::move(parts.memory), std::move(parts.spaces)));
  dispatcher.register_handler("record_widget_data", std::make_unique<tools::RecordWidgetData>(
                                                        std::move(parts.widget_data)));
  dispatcher.register_handler("skill", std::make_unique<tools::LoadSkill>(std::move(parts.skills)));
}

void register_workflow_tool(tools::ToolDispatcher& dispatcher,
                            std::shared_ptr<const workflows::WorkflowsManager> workflows) {
  dispatcher.register_handler("workflow_run",
                              std::make_unique<tools::RunWorkflow>(std::move(workflows)));
}

}  // namespace tavolen::core::tool_catalogue
