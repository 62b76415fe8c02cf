#pragma once

#include "core/server/method_table.h"
#include "core/sub_agents/sub_agents.h"

namespace tavolen::core::sub_agents {

// "agent/spawn" and "agent/result" (each answered from a task of its own),
// "agent/cancel" and "agent/redirect".
// Each is handed the sub-agents it spawns, awaits, redirects and cancels,
// with the turn machinery they run through.
void bind_agent_methods(server::MethodTable& methods, const SubAgentDeps& deps);

}  // namespace tavolen::core::sub_agents
