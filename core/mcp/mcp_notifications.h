#pragma once

#include "core/mcp/mcp_methods.h"
#include "core/server/notification_sources.h"

namespace tavolen::core::mcp {

// Adds "mcpElicitation/requested": each question an MCP server asks the user
// (nothing without the manager).
void add_mcp_notifications(server::NotificationSources& sources, const McpDeps& deps);

}  // namespace tavolen::core::mcp
