/*
 * Defines the error part of a JSON-RPC reply and the factories that build it. invalid_params goes
 * through make, which leaves `data` empty, so a caller with details to add sets `data` afterwards.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace tavolen::protocol {

// The error member of a JSON-RPC error reply.
struct JsonRpcErrorObject {
  std::int64_t code = 0;
  std::string message;
  std::optional<nlohmann::json> data;

  static JsonRpcErrorObject make(std::int64_t code, std::string message) {
    return JsonRpcErrorObject{code, std::move(message), std::nullopt};
  }
  static JsonRpcErrorObject invalid_params(std::string message) {
    return make(kInvalidParams, std::move(message));
  }

  // Codes reserved by the JSON-RPC 2.0 specification. The factories above can name them because
  // member function bodies see the whole class.
  static constexpr std::int64_t kInvalidRequest = -32600;
  static constexpr std::int64_t kMethodNotFound = -32601;
  static constexpr std::int64_t kInvalidParams = -32602;
  static constexpr std::int64_t kInternalError = -32603;

  friend bool operator==(const JsonRpcErrorObject&, const JsonRpcErrorObject&) = default;
};

}  // namespace tavolen::protocol
