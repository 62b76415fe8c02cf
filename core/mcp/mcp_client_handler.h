#pragma once

#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/mcp/elicitation_gate.h"
#include "jsonrpc/error_object.h"
#include "runtime/executor.h"

namespace tavolen::core::mcp {

// Answers the requests a server sends to us: "ping" with an empty result,
// "roots/list" with no roots, "elicitation/create" through the shared
// elicitation gate (form and URL mode), and everything else (sampling
// included) with "method not found".
class McpClientHandler {
 public:
  // `server`: the configured name of the server this handler answers, given
  // with each of its elicitations.
  explicit McpClientHandler(std::shared_ptr<ElicitationGate> gate, std::string server = {})
      : gate_(std::move(gate)), server_(std::move(server)) {}

  // The result, or the JSON-RPC error object the request is answered with.
  runtime::Awaitable<std::expected<nlohmann::json, jsonrpc::JsonRpcErrorObject>> handle(
      std::string method, nlohmann::json params) const;

 private:
  std::shared_ptr<ElicitationGate> gate_;
  std::string server_;
};

// The elicitation a request's params describe, or none when they are not a
// form-mode or URL-mode request.
std::optional<ElicitationRequest> elicitation_request_from_params(const nlohmann::json& params);

// {"action": ..., "content": ...}; content only when the answer has one.
nlohmann::json elicitation_result_to_json(const ElicitationAnswer& answer);

}  // namespace tavolen::core::mcp
