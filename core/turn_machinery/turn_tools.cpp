/*
 * Puts together the tool list of one turn, sharing the machinery's list unless connected MCP
 * servers add tools.
 */
#include "core/turn_machinery/turn_tools.h"

#include <iterator>
#include <utility>

namespace tavolen::core::turn_machinery {

runtime::Awaitable<model_client::SharedToolDefs> turn_tool_set(const TurnMachinery& machinery) {
  const auto& mcp = machinery.sources().mcp;
  if (!mcp) co_return machinery.shared_tool_defs();
  auto listing = mcp->list_tools();
  auto listed = co_await std::move(listing);
  if (listed.empty()) co_return machinery.shared_tool_defs();
  // Works on a copy, since other turns share the machinery's list: 2 built-in and 3 listed tools
  // give a new list of 5.
  std::vector<model_client::ToolDef> tools = machinery.tool_defs();
  tools.insert(tools.end(), std::make_move_iterator(listed.begin()),
               std::make_move_iterator(listed.end()));
  co_return std::make_shared<const std::vector<model_client::ToolDef>>(std::move(tools));
}

}  // namespace tavolen::core::turn_machinery
