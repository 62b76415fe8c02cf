#pragma once

#include <optional>
#include <string>
#include <vector>

#include "jsonrpc/json_rpc.h"

namespace tavolen::testing {

// One request to the core and the reply it must get, as written on the wire
// (JSON text; params absent when none).
struct HandshakeExchange {
  std::string method;
  std::optional<std::string> params;
  std::optional<std::string> result;       // the expected result, or
  jsonrpc::JsonRpcErrorObject error = {};  // the expected error when there is no result
};

inline const std::string kVersionedAnswer =
    R"({"capabilities":{"acp":{"peerMessage":true,"spawn":true}},"protocolVersion":1,"serverInfo":{"name":"tavolen-app","version":"0.1.0"}})";
inline const std::string kUnversionedAnswer =
    R"({"capabilities":{},"serverInfo":{"name":"tavolen-app","version":"0.1.0"}})";

// The handshake as a freshly booted core answers it: version negotiation,
// unreadable params and a method the core does not know.
inline std::vector<HandshakeExchange> handshake_exchanges() {
  using Error = jsonrpc::JsonRpcErrorObject;
  return {
      {"initialize",
       R"({"capabilities":{"acp":{}},"clientInfo":{"name":"tavolen-app","title":"Tavolen","version":"0.1.0"},"protocolVersion":1})",
       kVersionedAnswer},
      {"initialize", R"({"clientInfo":{"name":"x"},"protocolVersion":7})", kVersionedAnswer},
      {"initialize", R"({"clientInfo":{"name":"x"},"protocolVersion":0})", kUnversionedAnswer},
      {"initialize", R"({"clientInfo":{"name":"x"}})", kUnversionedAnswer},
      {"initialize", std::nullopt, kUnversionedAnswer},
      {"initialize", "null", kUnversionedAnswer},
      {"initialize", R"({"protocolVersion":1})", std::nullopt,
       Error::invalid_params("missing field `clientInfo`")},
      {"initialize", R"({"clientInfo":null})", std::nullopt,
       Error::invalid_params("invalid type: null, expected struct ClientInfo")},
      {"initialize", "[]", std::nullopt,
       Error::invalid_params("invalid length 0, expected struct InitializeParams with 3 elements")},
      {"initialize", R"({"clientInfo":{"name":"x"},"protocolVersion":-1})", std::nullopt,
       Error::invalid_params("invalid value: integer `-1`, expected u32")},
      {"no/such/method", "{}", std::nullopt,
       Error::make(-32601, "Method not found: no/such/method")},
  };
}

// The request of an exchange, under `id`.
inline jsonrpc::JsonRpcRequest request_of(const HandshakeExchange& exchange, std::int64_t id) {
  std::optional<nlohmann::json> params;
  if (exchange.params) params = nlohmann::json::parse(*exchange.params);
  return jsonrpc::JsonRpcRequest{jsonrpc::RequestId(id), exchange.method, std::move(params), {}};
}

// The reply the exchange expects to `id`.
inline jsonrpc::JsonRpcMessage reply_of(const HandshakeExchange& exchange, std::int64_t id) {
  if (exchange.result)
    return jsonrpc::JsonRpcResponse{jsonrpc::RequestId(id),
                                    nlohmann::json::parse(*exchange.result)};
  return jsonrpc::JsonRpcError{jsonrpc::RequestId(id), exchange.error};
}

}  // namespace tavolen::testing
