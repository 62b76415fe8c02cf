/*
 * Keeps the server connections by name and builds the table that leads from a model-facing tool
 * name back to its server. A listing works on a copy of the connections, collects tools and routes
 * locally, and swaps the new table in at the end. Each map has its own mutex, and the two are not
 * held together.
 */
#include "core/mcp/mcp_connection_manager.h"

#include <mutex>

#include "base/log.h"
#include "core/mcp/mcp_error.h"
#include "core/mcp/tool_naming.h"

namespace tavolen::core::mcp {

McpConnectionManager::McpConnectionManager(std::chrono::steady_clock::duration list_timeout,
                                           std::shared_ptr<ElicitationGate> elicitation)
    : list_timeout_(list_timeout), elicitation_(std::move(elicitation)) {}

void McpConnectionManager::insert(std::string name, std::shared_ptr<McpClient> client) {
  std::shared_ptr<McpClient> released;  // stopped outside the lock
  std::unique_lock lock(clients_mutex_);
  auto& slot = clients_[std::move(name)];
  // For a new name the slot starts out null, so nothing is released.
  released = std::exchange(slot, std::move(client));
  lock.unlock();
}

std::expected<std::shared_ptr<McpClient>, base::Error> McpConnectionManager::client(
    std::string_view name) const {
  std::shared_lock lock(clients_mutex_);
  const auto found = clients_.find(name);
  if (found == clients_.end()) {
    return std::unexpected(mcp_failure("no MCP server named `" + std::string(name) + "`"));
  }
  // The caller gets its own handle, which keeps the connection alive even if `insert` replaces it
  // afterwards.
  return found->second;
}

std::optional<McpToolRoute> McpConnectionManager::resolve(
    std::string_view model_facing_name) const {
  std::shared_lock lock(tools_mutex_);
  const auto found = tools_.find(model_facing_name);
  if (found == tools_.end()) return std::nullopt;
  return found->second;
}

std::vector<std::pair<std::string, std::shared_ptr<McpClient>>> McpConnectionManager::snapshot()
    const {
  std::shared_lock lock(clients_mutex_);
  return {clients_.begin(), clients_.end()};
}

runtime::Awaitable<std::vector<model_client::ToolDef>> McpConnectionManager::list_tools() {
  std::vector<model_client::ToolDef> listed;
  std::map<std::string, McpToolRoute, std::less<>> routes;
  for (auto& [server, client] : snapshot()) {
    // The time limit applies to each server in turn, so waits add up: three silent servers at the
    // default of 5 s take about 15 s.
    auto asking = client->list_tools(list_timeout_);
    auto tools = co_await std::move(asking);
    if (!tools) {
      base::log().debug("MCP server `{}` listed no tools: {}", server, tools.error().to_string());
      continue;
    }
    for (auto& tool : *tools) {
      // Skipped before naming, so a hidden tool gets no route and takes no name from a visible
      // one.
      if (!tool_is_model_visible(tool.meta)) continue;
      if (tool_name_sanitises_to_nothing(tool.name)) {
        base::log().warn(
            "MCP server `{}` offers a tool named `{}`, which leaves no usable name; "
            "it is not offered to the model",
            server, tool.name);
        continue;
      }
      // Providers refuse two tools of one name: a name that another tool's
      // already took (after sanitising or cutting) gets a numeric suffix.
      std::string name = distinct_tool_name(
          sanitize_tool_name(server, tool.name),
          [&routes](std::string_view candidate) { return routes.contains(candidate); });
      // The route keeps the tool's original name, since the server does not know the sanitised
      // one. `name` is copied here because the next statement moves it.
      routes.insert_or_assign(name, McpToolRoute{server, tool.name});
      listed.push_back(model_client::ToolDef{std::move(name), tool.description.value_or(""),
                                             std::move(tool.input_schema)});
    }
  }
  {
    std::unique_lock lock(tools_mutex_);
    // Until this point `resolve` answers from the previous listing. The old table ends up in
    // `routes` and is freed after the lock is released.
    tools_.swap(routes);
  }
  co_return listed;
}

}  // namespace tavolen::core::mcp
