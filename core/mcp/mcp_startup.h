#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/config/config.h"
#include "core/mcp/mcp_client.h"
#include "core/mcp/mcp_connection_manager.h"
#include "core/mcp/mcp_server_spec.h"
#include "runtime/executor.h"

namespace tavolen::core::mcp {

struct McpStartupOptions {
  static constexpr std::chrono::seconds kDefaultConnectTimeout{30};

  // One server's start and handshake get this long.
  std::chrono::steady_clock::duration connect_timeout = kDefaultConnectTimeout;
  McpClientOptions client;
};

// One server's connection attempt.
struct McpConnectAttempt {
  std::string server;
  ChildCommand command;
};

// A server that could not be connected, with the reason.
struct McpConnectFailure {
  std::string server;
  std::string reason;
  friend bool operator==(const McpConnectFailure&, const McpConnectFailure&) = default;
};

// The configured servers from the "mcp_servers" setting: none when it is
// absent, unreadable or malformed in any entry.
McpServerSpecs configured_mcp_servers(const config::Config& config);

// Starts one server and registers it with the manager once its handshake
// succeeded; the failure otherwise.
runtime::Awaitable<std::expected<void, base::Error>> connect_mcp_server(
    std::shared_ptr<McpConnectionManager> manager, McpConnectAttempt attempt,
    McpClientOptions options = {});

// Connects the servers one after another in name order, each bounded by the
// connect time-out ("timed out after {}s"; the unfinished attempt's child is
// stopped). Every failure is logged as a warning once all are tried, and
// returned.
runtime::Awaitable<std::vector<McpConnectFailure>> connect_mcp_servers(
    std::shared_ptr<McpConnectionManager> manager, McpServerSpecs specs,
    McpStartupOptions options = {});

// At boot: reads the setting and, when it names servers, connects them in a
// detached task on `executor`; returns at once. Without an executor, or
// without servers, nothing starts. True when a task was started.
bool spawn_mcp_startup(std::optional<runtime::Executor> executor,
                       std::shared_ptr<McpConnectionManager> manager, const config::Config& config,
                       McpStartupOptions options = {});

}  // namespace tavolen::core::mcp
