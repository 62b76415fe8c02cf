#include "core/agents/agent_status.h"

namespace tavolen::core::agents {

std::string_view stored_text(AgentStatus status) {
  switch (status) {
    case AgentStatus::Completed:
      return "done";
    case AgentStatus::Failed:
      return "failed";
    case AgentStatus::Canceled:
      return "canceled";
    case AgentStatus::Running:
      break;
  }
  return "running";
}

AgentStatus status_from_stored_text(std::string_view text) {
  if (text == "done") return AgentStatus::Completed;
  if (text == "failed") return AgentStatus::Failed;
  if (text == "canceled") return AgentStatus::Canceled;
  return AgentStatus::Running;
}

}  // namespace tavolen::core::agents
