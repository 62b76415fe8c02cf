#include "core/tools/tool_handler.h"

namespace tavolen::core::tools {

ToolResult ToolHandler::call_egress(const nlohmann::json& args, const EgressGate& /*gate*/) const {
  return call(args);
}

runtime::OneshotReceiver<ToolResult> ToolHandler::begin_egress(
    const nlohmann::json& args,
    // NOLINTNEXTLINE(performance-unnecessary-value-param): overrides take the gate as a sink
    EgressGate /*gate*/, const runtime::Executor& /*home*/) const {
  auto [sender, receiver] = runtime::oneshot<ToolResult>(runtime::Executor());
  sender.send(call(args));
  return std::move(receiver);
}

}  // namespace tavolen::core::tools
