/*
 * Turns the manager's elicitation requests into JSON-RPC notifications; the subscribing lambda
 * holds the gate itself, so it does not refer to the caller's McpDeps later.
 */
#include "core/mcp/mcp_notifications.h"

namespace tavolen::core::mcp {
namespace {

jsonrpc::JsonRpcNotification elicitation_requested(const ElicitationRequestedParams& params) {
  return {"mcpElicitation/requested", to_json(params)};
}

}  // namespace

void add_mcp_notifications(server::NotificationSources& sources, const McpDeps& deps) {
  if (!deps.mcp.has_value()) return;
  sources.add_channel([gate = (*deps.mcp)->elicitation()] { return gate->subscribe(); },
                      elicitation_requested);
}

}  // namespace tavolen::core::mcp
