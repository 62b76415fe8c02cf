#pragma once

#include <string_view>

namespace tavolen::core::agents {

// An agent's state. Stored as "running", "done", "failed" or "canceled".
enum class AgentStatus { Running, Completed, Failed, Canceled };

std::string_view stored_text(AgentStatus status);

// "done", "failed" and "canceled" (exact bytes) give those states; every
// other text, the empty one included, reads as running.
AgentStatus status_from_stored_text(std::string_view text);

}  // namespace tavolen::core::agents
