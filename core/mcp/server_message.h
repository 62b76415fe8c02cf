#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

namespace tavolen::core::mcp {

// A request the server sends us; it is answered with its own id, whatever
// JSON value that is.
struct ServerRequest {
  nlohmann::json id;
  std::string method;
  nlohmann::json params;  // null when absent
};

// A notification from the server (a method without an id).
struct ServerNotification {
  std::string method;
};

// The server's answer to one of our requests: its result, or the error the
// caller shows ("MCP error -32602: ..."). An id that is not an integer
// matches none of ours, so it is none here and the answer is dropped.
struct ServerResponse {
  std::optional<std::int64_t> id;
  std::expected<nlohmann::json, base::Error> result;
};

using ServerMessage = std::variant<ServerRequest, ServerNotification, ServerResponse>;

// Reads one line of the server's output (without its line feed; a final
// carriage return is dropped). A blank line (spaces and tabs only) is none;
// a line that is not a JSON-RPC message (not a JSON object, a method that is
// not a string, neither method nor id) or that nests arrays and objects more
// than jsonrpc::kMaxJsonNesting deep is an error with the reason the
// connection ends for.
std::expected<std::optional<ServerMessage>, base::Error> read_server_line(std::string_view line);

// The text of a JSON-RPC error object: "MCP error", its integer code and its
// string message when it has them.
std::string rpc_error_text(const nlohmann::json& error);

// One tool as a server lists it.
struct McpTool {
  std::string name;
  std::optional<std::string> description;
  nlohmann::json input_schema;
  nlohmann::json meta;  // "_meta", null when absent
};

// The tools of a "tools/list" result. Entries that are not objects or have
// no string name are skipped; a result without a "tools" array is an error.
std::expected<std::vector<McpTool>, base::Error> read_tool_list(const nlohmann::json& result);

// Checks an "initialize" result: an object whose "protocolVersion" is one of
// the versions this client speaks. The error text follows "initialize failed: ".
std::expected<void, base::Error> check_initialize_result(const nlohmann::json& result);

}  // namespace tavolen::core::mcp
