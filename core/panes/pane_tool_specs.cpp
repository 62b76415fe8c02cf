/*
 * Builds the routing that pane tools share: effect and route are fixed to the pane, only gate and
 * command vary.
 */
#include "core/panes/pane_tool_specs.h"

#include <utility>

namespace tavolen::core::panes {

tools::ToolRouting pane_routing(tools::ToolGate gate, tools::PaneCommand command) {
  return tools::ToolRouting{.effect = tools::ToolEffect::Pane,
                            .gate = gate,
                            .route = tools::ToolRoute::Pane,
                            .work = std::move(command)};
}

}  // namespace tavolen::core::panes
