/*
 * Maps an effect to its gate, leaving the route at its default, Handler.
 */
#include "core/tools/tool_routing.h"

namespace tavolen::core::tools {

ToolRouting handler_routing(ToolEffect effect) {
  switch (effect) {
    case ToolEffect::Egress:
      return ToolRouting{.effect = effect, .gate = ToolGate::Egress};
    case ToolEffect::Read:
      return ToolRouting{.effect = effect, .gate = ToolGate::None};
    // Write, Pane and Agent all land here.
    default:
      return ToolRouting{.effect = effect, .gate = ToolGate::ApprovalPolicy};
  }
}

}  // namespace tavolen::core::tools
