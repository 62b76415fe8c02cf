/*
 * Maps stored status text to a status by exact comparison, so a different case such as "Done"
 * reads as running.
 */
#include "core/agents/agent_status.h"

namespace tavolen::core::agents {

AgentStatus status_from_stored_text(std::string_view text) {
  if (text == "done") return AgentStatus::kCompleted;
  if (text == "failed") return AgentStatus::kFailed;
  if (text == "canceled") return AgentStatus::kCanceled;
  return AgentStatus::kRunning;
}

}  // namespace tavolen::core::agents
