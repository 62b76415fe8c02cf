#include "core/mcp/mcp_methods.h"

#include <string>
#include <utility>

#include "core/server/method_answers.h"
#include "core/server/request_params.h"

namespace tavolen::core::mcp {

server::RequestResult respond_to_elicitation(const McpDeps& deps,
                                             const std::optional<jsonrpc::Value>& params) {
  auto id = server::string_param(params, "id");
  if (!id) return std::unexpected(std::move(id).error());
  auto action_text = server::string_param(params, "action");
  if (!action_text) return std::unexpected(std::move(action_text).error());
  const auto action = elicitation_action_from_wire(*action_text);
  if (!action) {
    return std::unexpected(
        jsonrpc::JsonRpcErrorObject::invalid_params("unknown elicitation action: " + *action_text));
  }
  auto manager = deps.mcp();
  if (!manager) return std::unexpected(manager.error());
  const bool delivered = (*manager)->elicitation()->respond(
      *id, ElicitationAnswer{*action, server::raw_param(params, "content")});
  return nlohmann::json{{"delivered", delivered}};
}

void bind_mcp_methods(server::MethodTable& methods, McpDeps deps) {
  methods.bind_raw("mcpElicitation/respond", jsonrpc::ParamsRule::kOptional,
                   [deps](std::optional<jsonrpc::Value> params) {
                     return server::answered(respond_to_elicitation(deps, params));
                   });
}

}  // namespace tavolen::core::mcp
