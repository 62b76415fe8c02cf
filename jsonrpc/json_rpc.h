#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "jsonrpc/error_object.h"
#include "jsonrpc/json_error.h"
#include "jsonrpc/repeated_members.h"
#include "jsonrpc/request_id.h"

namespace tavolen::jsonrpc {

// The four JSON-RPC messages, without the "jsonrpc" version member: it is
// never written and ignored when it arrives.
struct JsonRpcRequest {
  RequestId id;
  std::string method;
  std::optional<nlohmann::json> params;  // absent and null both read as none
  // Members the text gave twice inside the params (each holds its last value
  // above); empty for a request built in the process.
  RepeatedMembers repeated_in_params;
  friend bool operator==(const JsonRpcRequest&, const JsonRpcRequest&) = default;
};

struct JsonRpcNotification {
  std::string method;
  std::optional<nlohmann::json> params;
  friend bool operator==(const JsonRpcNotification&, const JsonRpcNotification&) = default;
};

struct JsonRpcResponse {
  RequestId id;
  nlohmann::json result;  // null is a valid result
  friend bool operator==(const JsonRpcResponse&, const JsonRpcResponse&) = default;
};

struct JsonRpcError {
  RequestId id;
  JsonRpcErrorObject error;
  friend bool operator==(const JsonRpcError&, const JsonRpcError&) = default;
};

// Alternatives in the order an incoming value is tried against them.
using JsonRpcMessage =
    std::variant<JsonRpcRequest, JsonRpcNotification, JsonRpcResponse, JsonRpcError>;

// Reads one frame body: exactly one JSON value (trailing white space only),
// matched against request, notification, response and error in that order.
std::expected<JsonRpcMessage, JsonError> decode_message(std::string_view body);

// Compact JSON with the envelope members in their declared order; values
// carried inside are written with object members in ascending byte order.
std::string encode_message(const JsonRpcMessage& message);

}  // namespace tavolen::jsonrpc
