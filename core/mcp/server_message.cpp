/*
 * Reads what an MCP server sends: single lines of its output, and the results of its initialize
 * and tools/list answers. read_server_line parses a line and sorts it by its "method" and "id"
 * members into a request, a notification or a response; response_of builds the last, with
 * rpc_error_text wording its error. A line that cannot be read gives a connection_failure, while
 * an unusable result gives an mcp_failure. Nothing is kept between calls.
 */
#include "core/mcp/server_message.h"

#include <algorithm>
#include <array>

#include "core/mcp/mcp_error.h"
#include "jsonrpc/json_reader.h"

namespace tavolen::core::mcp {

using nlohmann::json;

namespace {

// Compared as whole strings, not as dates: a version later than the first entry is refused until
// it is listed here.
constexpr std::array<const char*, 4> kAcceptedVersions{"2025-11-25", "2025-06-18", "2025-03-26",
                                                       "2024-11-05"};

const std::string kNotAMessage = "the server sent a line that is not a JSON-RPC message";
const std::string kTooDeep = "the server sent a line nested more than " +
                             std::to_string(jsonrpc::kMaxJsonNesting) + " levels deep";

// An "error" member decides: when it is present, any "result" beside it is ignored. With neither
// member the call succeeds with a null result.
ServerResponse response_of(const json& message, const json& id) {
  ServerResponse response{std::nullopt, json(nullptr)};
  if (id.is_number_integer()) response.id = id.get<std::int64_t>();
  if (const auto error = message.find("error"); error != message.end()) {
    response.result = std::unexpected(rpc_failure(rpc_error_text(*error)));
  } else {
    response.result = message.value("result", json(nullptr));
  }
  return response;
}

}  // namespace

std::expected<std::optional<ServerMessage>, base::Error> read_server_line(std::string_view line) {
  // One carriage return at most is dropped. A line holding just that becomes empty and so counts
  // as blank.
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.find_first_not_of(" \t") == std::string_view::npos) return std::nullopt;
  // Values are copied and written out recursively, so a line nested without
  // bound could overflow the stack: refuse it as the strict JSON reader would.
  bool too_deep = false;
  // The outermost object opens at depth 0, so with a limit of N the bracket that would open level
  // N + 1 sets the flag. From then on the callback rejects everything, and no deeper tree is
  // built.
  const auto within_nesting = [&too_deep](int depth, json::parse_event_t event, json&) {
    const bool opens =
        event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
    if (opens && static_cast<std::size_t>(depth) >= jsonrpc::kMaxJsonNesting) too_deep = true;
    return !too_deep;
  };
  // The last argument turns exceptions off, so broken JSON comes back as a discarded value,
  // checked below.
  const json message = json::parse(line, within_nesting, false);
  // Must come before the shape check: the refused value is no longer an object and would be
  // reported as not a message.
  if (too_deep) return std::unexpected(connection_failure(kTooDeep));
  if (message.is_discarded() || !message.is_object()) {
    return std::unexpected(connection_failure(kNotAMessage));
  }
  const auto method = message.find("method");
  const auto id = message.find("id");
  // "method" is looked at before the response members. With an "id", even a null one, the line is
  // a request; without one it is a notification.
  if (method != message.end()) {
    if (!method->is_string()) return std::unexpected(connection_failure(kNotAMessage));
    if (id == message.end()) return ServerNotification{method->get<std::string>()};
    return ServerRequest{*id, method->get<std::string>(), message.value("params", json(nullptr))};
  }
  if (id == message.end()) return std::unexpected(connection_failure(kNotAMessage));
  return response_of(message, *id);
}

// Code -32602 with message "no" gives "MCP error -32602: no"; without a usable code it is "MCP
// error: no", and a value that is not an object leaves just "MCP error".
std::string rpc_error_text(const json& error) {
  std::string text = "MCP error";
  if (error.is_object()) {
    if (const auto code = error.find("code"); code != error.end() && code->is_number_integer()) {
      text += " " + std::to_string(code->get<std::int64_t>());
    }
    if (const auto message = error.find("message");
        message != error.end() && message->is_string()) {
      text += ": " + message->get<std::string>();
    }
  }
  return text;
}

std::expected<std::vector<McpTool>, base::Error> read_tool_list(const json& result) {
  const auto tools = result.is_object() ? result.find("tools") : result.end();
  if (!result.is_object() || tools == result.end() || !tools->is_array()) {
    return std::unexpected(mcp_failure("the server's tools/list result has no tool list"));
  }
  // Keeps the server's order. One malformed entry costs only itself, not the whole list.
  std::vector<McpTool> listed;
  for (const auto& tool : *tools) {
    if (!tool.is_object()) continue;
    const auto name = tool.find("name");
    if (name == tool.end() || !name->is_string()) continue;
    McpTool entry{name->get<std::string>(), std::nullopt, tool.value("inputSchema", json::object()),
                  tool.value("_meta", json(nullptr))};
    // A description of another type counts as missing and the tool stays, unlike a bad name, which
    // drops the entry.
    if (const auto description = tool.find("description");
        description != tool.end() && description->is_string()) {
      entry.description = description->get<std::string>();
    }
    listed.push_back(std::move(entry));
  }
  return listed;
}

std::expected<void, base::Error> check_initialize_result(const json& result) {
  const auto version = result.is_object() ? result.find("protocolVersion") : result.end();
  if (!result.is_object() || version == result.end() || !version->is_string()) {
    return std::unexpected(mcp_failure("the server's answer is not an initialize result"));
  }
  // A reference into result, not a copy; it is used only within this call.
  const auto& text = version->get_ref<const std::string&>();
  if (std::find(kAcceptedVersions.begin(), kAcceptedVersions.end(), text) ==
      kAcceptedVersions.end()) {
    return std::unexpected(mcp_failure("unsupported protocol version " + text));
  }
  return {};
}

}  // namespace tavolen::core::mcp
