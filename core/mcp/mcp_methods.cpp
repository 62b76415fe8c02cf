#include "core/mcp/mcp_methods.h"

#include "core/server/method_answers.h"

namespace tavolen::core::mcp {

void bind_mcp_methods(server::MethodTable& methods, McpDeps deps) {
  server::bind_pending(methods, "mcpElicitation/respond", [deps] { return deps.mcp(); });
}

}  // namespace tavolen::core::mcp
