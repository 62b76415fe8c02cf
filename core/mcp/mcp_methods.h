#pragma once

#include <memory>

#include "core/mcp/mcp_connection_manager.h"
#include "core/server/component.h"
#include "core/server/method_table.h"

namespace tavolen::core::mcp {

// What the MCP methods use: the manager of the MCP servers.
struct McpDeps {
  server::Needed<std::shared_ptr<McpConnectionManager>, "no MCP manager"> mcp{};
};

// Binds "mcpElicitation/respond": with the manager there it answers that its
// handling has not joined this build yet.
void bind_mcp_methods(server::MethodTable& methods, McpDeps deps);

}  // namespace tavolen::core::mcp
