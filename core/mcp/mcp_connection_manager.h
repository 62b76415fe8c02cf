#pragma once

#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/mcp/elicitation_gate.h"
#include "core/mcp/mcp_client.h"
#include "core/model_client/model_types.h"
#include "runtime/executor.h"

namespace tavolen::core::mcp {

// Where a model-facing tool name leads: the server and the tool's own name there.
struct McpToolRoute {
  std::string server;
  std::string tool;
  friend bool operator==(const McpToolRoute&, const McpToolRoute&) = default;
};

// The connected MCP servers of the core and the table that maps the names
// the model sees back to a server and tool. Servers are added once their
// handshake succeeded and never removed; the table is replaced whole by each
// listing. Any task may call it; no lock is held across a request.
class McpConnectionManager {
 public:
  // A server that does not answer "tools/list" within this is skipped.
  static constexpr std::chrono::seconds kDefaultListTimeout{5};

  explicit McpConnectionManager(
      std::chrono::steady_clock::duration list_timeout = kDefaultListTimeout,
      std::shared_ptr<ElicitationGate> elicitation = std::make_shared<ElicitationGate>());

  // The one gate through which every server's elicitations reach the user.
  const std::shared_ptr<ElicitationGate>& elicitation() const { return elicitation_; }

  // Registers a connected server, releasing a connection stored under the
  // same name before.
  void insert(std::string name, std::shared_ptr<McpClient> client);

  // The server's connection, or "no MCP server named `{name}`".
  std::expected<std::shared_ptr<McpClient>, base::Error> client(std::string_view name) const;

  // The route of a name the last listing offered to the model; none for any
  // other name (also before the first listing).
  std::optional<McpToolRoute> resolve(std::string_view model_facing_name) const;

  // Every connected server with its connection, in name order.
  std::vector<std::pair<std::string, std::shared_ptr<McpClient>>> snapshot() const;

  // Asks each connected server, one after another, for its tools; offers
  // those the model may see under their model-facing names and makes them
  // the only names `resolve` knows. A server whose listing fails or times
  // out contributes nothing. Never fails as a whole.
  runtime::Awaitable<std::vector<model_client::ToolDef>> list_tools();

 private:
  const std::chrono::steady_clock::duration list_timeout_;
  const std::shared_ptr<ElicitationGate> elicitation_;

  mutable std::shared_mutex clients_mutex_;
  std::map<std::string, std::shared_ptr<McpClient>, std::less<>> clients_;

  mutable std::shared_mutex tools_mutex_;
  std::map<std::string, McpToolRoute, std::less<>> tools_;
};

}  // namespace tavolen::core::mcp
