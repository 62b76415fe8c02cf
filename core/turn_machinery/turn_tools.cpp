#include "core/turn_machinery/turn_tools.h"

#include <iterator>
#include <utility>

namespace tavolen::core::turn_machinery {

runtime::Awaitable<std::vector<model_client::ToolDef>> turn_tool_set(
    const TavolenService& service) {
  std::vector<model_client::ToolDef> tools = service.tool_defs();
  if (const auto& mcp = service.components().mcp) {
    auto listing = mcp->list_tools();
    auto listed = co_await std::move(listing);
    tools.insert(tools.end(), std::make_move_iterator(listed.begin()),
                 std::make_move_iterator(listed.end()));
  }
  co_return tools;
}

}  // namespace tavolen::core::turn_machinery
