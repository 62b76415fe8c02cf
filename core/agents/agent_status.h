#pragma once

#include <string_view>

#include "protocol/agents/agent_status.h"

namespace tavolen::core::agents {

// An agent's state; the roster stores it by its wire name ("running",
// "done", "failed", "canceled").
using AgentStatus = protocol::AgentStatus;

// "done", "failed" and "canceled" (exact bytes) give those states; every
// other text, the empty one included, reads as running.
AgentStatus status_from_stored_text(std::string_view text);

}  // namespace tavolen::core::agents
