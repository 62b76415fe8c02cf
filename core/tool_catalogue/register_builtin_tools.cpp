#include "core/tool_catalogue/register_builtin_tools.h"

#include "core/file_tools/file_tool_handlers.h"

namespace tavolen::core::tool_catalogue {

void register_builtin_tools(tools::ToolDispatcher& dispatcher,
                            const std::shared_ptr<workspace::SharedWorkspace>& workspace) {
  file_tools::register_file_tools(dispatcher, workspace);
}

}  // namespace tavolen::core::tool_catalogue
