/*
 * Carries a client's answer to an MCP server's question from the RPC method table to the manager's
 * elicitation gate. The action word is checked before the manager is asked for, so an unknown word
 * is reported as invalid params even when there is no manager.
 */
#include "core/mcp/mcp_methods.h"

#include <string>
#include <utility>

#include "core/server/method_answers.h"

namespace tavolen::core::mcp {

server::RequestResult respond_to_elicitation(const McpDeps& deps,
                                             protocol::McpElicitationRespondParams params) {
  const auto action = elicitation_action_from_wire(params.action);
  if (!action) {
    return std::unexpected(jsonrpc::JsonRpcErrorObject::invalid_params(
        "unknown elicitation action: " + params.action));
  }
  auto manager = deps.mcp();
  if (!manager) return std::unexpected(manager.error());
  // False from the gate is still a successful result: the caller gets {"delivered":false}, not an
  // error.
  const bool delivered = (*manager)->elicitation()->respond(
      params.id, ElicitationAnswer{*action, std::move(params.content)});
  return protocol::to_json(protocol::McpElicitationRespondResult{delivered});
}

void bind_mcp_methods(server::MethodTable& methods, McpDeps deps) {
  methods.bind<protocol::McpElicitationRespondParams>(
      "mcpElicitation/respond",
      [deps = std::move(deps)](protocol::McpElicitationRespondParams params) {
        return respond_to_elicitation(deps, std::move(params));
      });
}

}  // namespace tavolen::core::mcp
