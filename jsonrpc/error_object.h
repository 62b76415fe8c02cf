#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

namespace tavolen::jsonrpc {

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

  static constexpr std::int64_t kInvalidRequest = -32600;
  static constexpr std::int64_t kMethodNotFound = -32601;
  static constexpr std::int64_t kInvalidParams = -32602;
  static constexpr std::int64_t kInternalError = -32603;

  friend bool operator==(const JsonRpcErrorObject&, const JsonRpcErrorObject&) = default;
};

struct ParsedJson;

// Reads an error object from the value at `where` inside `document` (object
// or array form, members code, message, data). A repeated "code", "message"
// or "data" member refuses the value. Returns none when the value does not
// have the shape (leaving the value untouched); on success the message and
// data are moved out of the value.
std::optional<JsonRpcErrorObject> read_error_object(const ParsedJson& document,
                                                    const nlohmann::json::json_pointer& where,
                                                    nlohmann::json& value);

// Appends the compact form with the members in their declared order: "code",
// "message", then "data" only when present.
void write_error_object(const JsonRpcErrorObject& error, std::string& out);

}  // namespace tavolen::jsonrpc
