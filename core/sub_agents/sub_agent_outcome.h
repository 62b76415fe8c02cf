#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/turn_runner/turn_runner.h"
#include "protocol/agents/agent_status.h"
#include "protocol/ids.h"
#include "runtime/cancellation_token.h"

namespace tavolen::core::sub_agents {

// What a sub-agent's whole run came to: the assistant text of its last turn,
// the error text of a failed run, whether the last turn was cut at its
// token cap, and its final status (never running).
struct SubAgentOutcome {
  std::string summary;
  std::optional<std::string> detail;
  bool truncated = false;
  protocol::AgentStatus status = protocol::AgentStatus::kCompleted;

  // {"agent_id", "detail" when present, "status", "truncated": true only
  // when truncated}; the summary is not part of it.
  nlohmann::json to_status_json(const protocol::AgentId& agent_id) const;

  friend bool operator==(const SubAgentOutcome&, const SubAgentOutcome&) = default;
};

// The detail of an outcome whose actor ended by an unhandled failure.
inline constexpr std::string_view kActorPanicked = "sub-agent actor task panicked";

// The outcome of a sub-agent whose agent token is `agent_token` and whose last
// turn gave `last`: canceled with an empty summary once the agent token has
// fired, whatever the turn gave; else by the turn.
SubAgentOutcome compute_outcome(const runtime::CancellationToken& agent_token,
                                const std::expected<turn_runner::TurnOutcome, Error>& last);

// The message body a sub-agent's nearest live ancestor gets: "A background
// agent you launched earlier — "<name>" — <verb>.", its result between
// rules, "(no output)" when it left neither summary nor detail.
std::string completion_report(std::string_view name, const SubAgentOutcome& outcome);

// The kind code of that message: 1 when the sub-agent finished, 2 otherwise.
std::uint32_t completion_kind(const SubAgentOutcome& outcome);

}  // namespace tavolen::core::sub_agents
