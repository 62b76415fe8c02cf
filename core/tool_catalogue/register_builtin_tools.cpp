#include "core/tool_catalogue/register_builtin_tools.h"

#include <memory>

#include "core/file_tools/file_tool_handlers.h"
#include "core/task_card/draft_task_card_tool.h"

namespace tavolen::core::tool_catalogue {

void register_builtin_tools(tools::ToolDispatcher& dispatcher,
                            const std::shared_ptr<workspace::SharedWorkspace>& workspace) {
  file_tools::register_file_tools(dispatcher, workspace);
  dispatcher.register_handler("draft_task_card", std::make_unique<task_card::DraftTaskCard>());
}

}  // namespace tavolen::core::tool_catalogue
