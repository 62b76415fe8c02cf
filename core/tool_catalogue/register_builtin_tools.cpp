#include "core/tool_catalogue/register_builtin_tools.h"

#include <memory>

#include "core/file_tools/file_tool_handlers.h"
#include "core/task_card/draft_task_card_tool.h"
#include "core/tools/builtin/run_workflow.h"

namespace tavolen::core::tool_catalogue {

void register_builtin_tools(tools::ToolDispatcher& dispatcher,
                            const std::shared_ptr<workspace::SharedWorkspace>& workspace) {
  file_tools::register_file_tools(dispatcher, workspace);
  dispatcher.register_handler("draft_task_card", std::make_unique<task_card::DraftTaskCard>());
}

void register_workflow_tool(tools::ToolDispatcher& dispatcher,
                            std::shared_ptr<const workflows::WorkflowsManager> workflows) {
  dispatcher.register_handler("workflow_run",
                              std::make_unique<tools::RunWorkflow>(std::move(workflows)));
}

}  // namespace tavolen::core::tool_catalogue
