#pragma once

// The records the agent operations (spawn, await, redirect) take and return.
// The model's tools and the interface's methods each read their own form into
// these and write their own answer from them; the operations see neither.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "acp/task_card.h"
#include "protocol/agents/agent_status.h"
#include "protocol/agents/agent_visibility.h"
#include "protocol/ids.h"

namespace tavolen::core::sub_agents {

// What a spawn asks for, with the rules of either edge applied already.
struct SpawnRequest {
  std::string task;   // unchanged, never blank
  std::string label;  // "agent" when blank or absent
  protocol::AgentVisibility visibility = protocol::AgentVisibility::kHidden;
  std::optional<std::string> model;  // only a known model id, exact case
  std::optional<std::string> think;  // only a known thinking level, exact case
  std::optional<std::uint64_t> token_cap;
  bool active_root_only = false;
  std::optional<std::string> flavor;  // trimmed, not blank
  // The root a hand-off's task was parked under.
  std::optional<std::string> scope_root;
  // The task card the spawn describes, written into the sub-agent's mailbox.
  std::optional<acp::TaskCard> card;
};

// A sub-agent started: it runs in the background from here on.
struct Spawned {
  protocol::AgentId agent_id;
  protocol::ThreadId thread_id;
  // The title of the spawn's task card, when it had one.
  std::optional<std::string> task_title;
};

// A spawn a guardrail refused, with the reason the caller is told.
struct SpawnBlocked {
  std::string reason;
};

using SpawnOutcome = std::variant<Spawned, SpawnBlocked>;

// Where an awaited sub-agent stands: its status (final, or running when the
// deadline came first; canceled too when the wait itself was stopped), with
// the detail of its outcome and whether its last turn was cut at its cap.
struct AgentStanding {
  protocol::AgentStatus status = protocol::AgentStatus::kCompleted;
  std::optional<std::string> detail{};
  bool truncated = false;
};

// One entry of an await, in the order the ids were given: where the
// sub-agent stands, or why it could not be collected.
struct AwaitedAgent {
  protocol::AgentId agent_id;
  std::expected<AgentStanding, std::string> standing;
};

// A new task for a running sub-agent below the caller.
struct RedirectRequest {
  protocol::AgentId agent_id;
  std::string task;  // never blank
};

// What a redirect came to: the sub-agent redirected, or the reason it was
// refused.
struct RedirectOutcome {
  protocol::AgentId agent_id;
  std::optional<std::string> refusal;
};

}  // namespace tavolen::core::sub_agents
