#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/mcp/child_process.h"
#include "core/mcp/mcp_client_handler.h"
#include "core/mcp/server_message.h"
#include "runtime/executor.h"
#include "runtime/task.h"

namespace tavolen::core::mcp {

// The protocol version this client asks for in "initialize".
inline constexpr const char* kMcpProtocolVersion = "2025-11-25";

struct McpClientOptions {
  // A line from the server longer than this ends the connection.
  std::size_t max_line_bytes = std::size_t{64} << 20;
  // How long a stopped child gets between SIGTERM and SIGKILL.
  std::chrono::milliseconds stop_grace = ChildProcess::kDefaultGrace;
};

// A result, or the error the caller shows ("MCP error -32602: ...",
// "request timeout", "connection closed: ...").
using McpResult = std::expected<nlohmann::json, base::Error>;

struct Connection;

// A client connection to one MCP server running as our child: JSON-RPC 2.0,
// one JSON object per line on the child's standard input and output.
// Requests are matched to responses by id, so any number may be in flight
// from any task; every request the server sends runs in a task of its own
// and is answered by the handler. A line longer than the bound or that is
// not a JSON object ends the connection: pending and later requests fail
// with the reason, and the reason is logged as a warning.
//
// Shared by handle; the child is stopped when the last handle drops.
class McpClient {
 public:
  // Starts the child and the connection's tasks; the handshake is not done
  // yet (see `initialize`). Fails with the operating system's text.
  static std::expected<std::shared_ptr<McpClient>, base::Error> start(
      const runtime::Executor& executor, std::string server_name, const ChildCommand& command,
      McpClientHandler handler, McpClientOptions options = {});

  ~McpClient();
  McpClient(const McpClient&) = delete;
  McpClient& operator=(const McpClient&) = delete;

  // "initialize" with our protocol version and capabilities, then the
  // initialized notification. Fails when the server answers with an error,
  // closes its output, or answers something that is not an initialize result.
  runtime::Awaitable<std::expected<void, base::Error>> initialize();

  // One request; waits for its response, at most `timeout` when given. An
  // abandoned request (time-out, or the awaiting task aborted) is withdrawn
  // and the server told with a cancellation notice; a late response is dropped.
  runtime::Awaitable<McpResult> request(
      std::string method, nlohmann::json params,
      std::optional<std::chrono::steady_clock::duration> timeout = std::nullopt);

  // "tools/list" (first page only).
  runtime::Awaitable<std::expected<std::vector<McpTool>, base::Error>> list_tools(
      std::optional<std::chrono::steady_clock::duration> timeout);

  // "tools/call" with the tool's name and, when given, its arguments.
  runtime::Awaitable<McpResult> call_tool(
      std::string name, std::optional<nlohmann::json> arguments,
      std::optional<std::chrono::steady_clock::duration> timeout = std::nullopt);

  const std::string& server_name() const { return server_name_; }
  pid_t pid() const { return process_.pid(); }

  // Why the connection ended, or none while it is open.
  std::optional<std::string> closed_reason() const;

 private:
  McpClient(std::string server_name, ChildProcess process, std::shared_ptr<Connection> connection);

  std::string server_name_;
  ChildProcess process_;
  std::shared_ptr<Connection> connection_;
  runtime::Task<void> reader_;
  runtime::Task<void> writer_;
};

// The whole start of a connection: the child, the tasks, the handshake.
runtime::Awaitable<std::expected<std::shared_ptr<McpClient>, base::Error>> connect_mcp_client(
    std::string server_name, ChildCommand command, McpClientHandler handler,
    McpClientOptions options = {});

}  // namespace tavolen::core::mcp
