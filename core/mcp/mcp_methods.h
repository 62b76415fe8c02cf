#pragma once

#include <memory>
#include <optional>

#include "core/mcp/mcp_connection_manager.h"
#include "core/server/component.h"
#include "core/server/method_table.h"
#include "protocol/mcp/elicitation_params.h"

namespace tavolen::core::mcp {

// What the MCP methods use: the manager of the MCP servers.
struct McpDeps {
  server::Needed<std::shared_ptr<McpConnectionManager>, "no MCP manager"> mcp{};
};

// Binds "mcpElicitation/respond".
void bind_mcp_methods(server::MethodTable& methods, McpDeps deps);

// "mcpElicitation/respond" {id, action: "accept" | "decline" | "cancel",
// content?}: hands the user's answer to the elicitation pending under the id.
// {delivered: false} when none waits for it (unknown, answered, gone).
server::RequestResult respond_to_elicitation(const McpDeps& deps,
                                             protocol::McpElicitationRespondParams params);

}  // namespace tavolen::core::mcp
