/*
 * Turns a server's request into the reply that goes back to it. The method name picks the path:
 * two methods have fixed results, unknown ones become an error object, and an elicitation is
 * parsed from its params, marked with the server's name, awaited at the gate and turned back into
 * JSON.
 */
#include "core/mcp/mcp_client_handler.h"

namespace tavolen::core::mcp {

namespace {

// The pointer leads into `object` itself, so it is usable only while that object lives unchanged.
// A missing member and one of another type both give null.
const std::string* string_member(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

}  // namespace

std::optional<ElicitationRequest> elicitation_request_from_params(const nlohmann::json& params) {
  if (!params.is_object()) return std::nullopt;
  const std::string* message = string_member(params, "message");
  if (!message) return std::nullopt;
  const std::string* mode = string_member(params, "mode");
  if (mode && *mode == "url") {
    const std::string* url = string_member(params, "url");
    if (!url) return std::nullopt;
    std::optional<std::string> id;
    if (const std::string* given = string_member(params, "elicitationId")) id = *given;
    return ElicitationRequest{*message, elicitation_mode::Url{*url, std::move(id)}, {}};
  }
  // A missing mode counts as form, so only a string other than "url" and "form" is refused here.
  if (mode && *mode != "form") return std::nullopt;
  const auto schema = params.find("requestedSchema");
  // A form without a schema is still accepted and carries JSON null in its place.
  nlohmann::json requested = schema == params.end() ? nlohmann::json(nullptr) : *schema;
  return ElicitationRequest{*message, elicitation_mode::Form{std::move(requested)}, {}};
}

nlohmann::json elicitation_result_to_json(const ElicitationAnswer& answer) {
  nlohmann::json result{{"action", wire_text(answer.action)}};
  if (answer.content) result["content"] = *answer.content;
  return result;
}

runtime::Awaitable<std::expected<nlohmann::json, jsonrpc::JsonRpcErrorObject>>
McpClientHandler::handle(std::string method, nlohmann::json params) const {
  if (method == "ping") co_return nlohmann::json::object();
  if (method == "roots/list") co_return nlohmann::json{{"roots", nlohmann::json::array()}};
  if (method != "elicitation/create") {
    co_return std::unexpected(jsonrpc::JsonRpcErrorObject::make(
        jsonrpc::JsonRpcErrorObject::kMethodNotFound, std::move(method)));
  }
  auto request = elicitation_request_from_params(params);
  if (!request) {
    co_return std::unexpected(
        jsonrpc::JsonRpcErrorObject::invalid_params("invalid elicitation request"));
  }
  // The params do not say which server asks, so the name is filled in before the gate sees the
  // request.
  request->server = server_;
  auto answer = co_await gate_->request(std::move(*request));
  co_return elicitation_result_to_json(answer);
}

}  // namespace tavolen::core::mcp
