/*
 * Boils a sub-agent's last turn down to one outcome, then renders that outcome three ways: as
 * status JSON, as the message its ancestor reads and as that message's kind code.
 */
#include "core/sub_agents/sub_agent_outcome.h"

namespace tavolen::core::sub_agents {

using protocol::AgentStatus;

nlohmann::json SubAgentOutcome::to_status_json(const protocol::AgentId& agent_id) const {
  nlohmann::json out = {{"agent_id", agent_id.str()},
                        {"status", std::string(protocol::agent_status_name(status))}};
  if (detail) out["detail"] = *detail;
  if (truncated) out["truncated"] = true;
  return out;
}

SubAgentOutcome compute_outcome(const runtime::CancellationToken& agent_token,
                                const std::expected<turn_runner::TurnOutcome, Error>& last) {
  // The order of these checks decides the status. The agent token comes first, so a turn that
  // failed because the agent was canceled counts as canceled, not failed. A truncated flag
  // survives only on the last, completed path.
  if (agent_token.is_cancelled()) return {"", std::nullopt, false, AgentStatus::kCanceled};
  if (!last) return {"", last.error().to_string(), false, AgentStatus::kFailed};
  if (last->canceled) return {last->text, std::nullopt, false, AgentStatus::kCanceled};
  if (last->error) return {last->text, last->error, false, AgentStatus::kFailed};
  return {last->text, std::nullopt, last->truncated, AgentStatus::kCompleted};
}

std::string completion_report(std::string_view name, const SubAgentOutcome& outcome) {
  std::string_view verb = "finished";
  if (outcome.status == AgentStatus::kCanceled) verb = "was canceled";
  if (outcome.status == AgentStatus::kFailed) verb = "ran into a problem";
  std::string body = outcome.summary;
  // A failed run with no text and the detail "timeout" reports "timeout" as its result.
  if (body.empty()) body = outcome.detail.value_or("(no output)");
  std::string text = "A background agent you launched earlier \u2014 \"";
  text += name;
  text += "\" \u2014 ";
  text += verb;
  text += ".\n--- its result ---\n";
  text += body;
  text += "\n---";
  return text;
}

std::uint32_t completion_kind(const SubAgentOutcome& outcome) {
  return outcome.status == AgentStatus::kCompleted ? 1 : 2;
}

}  // namespace tavolen::core::sub_agents
