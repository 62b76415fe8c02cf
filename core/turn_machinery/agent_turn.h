#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/turn_machinery/turn_machinery.h"
#include "core/turn_runner/turn_runner.h"
#include "core/turns/agent_op.h"
#include "runtime/cancellation_token.h"
#include "runtime/executor.h"

namespace tavolen::core::turn_machinery {

// What the agent registry knows of an agent that shapes its turns.
struct AgentEntry {
  std::optional<std::string> flavor;       // the role whose instructions it follows
  std::optional<std::uint64_t> token_cap;  // its budget per turn
};

// Looks an agent up by id; none when the registry holds no entry for it.
using AgentLookup = std::function<std::optional<AgentEntry>(const protocol::AgentId& agent_id)>;

// The lookup while the core keeps no agent registry: no agent has an entry,
// so every turn runs without a flavor and without a cap.
std::optional<AgentEntry> no_agent_entry(const protocol::AgentId& agent_id);

// The lookup in the agent registry the turns read (none when the machinery is gone
// or keeps no registry): the agent's flavor and its positive token cap.
AgentLookup registry_agent_lookup(std::weak_ptr<TurnMachinery> machinery);

// How one agent turn ended: the assistant text streamed, the last error
// reported, and whether the turn was canceled or wound up at its token cap.
using AgentTurnResult = turn_runner::TurnOutcome;

// Runs one turn of the agent `agent_id` in its thread: records the user
// text (when given), builds the model context from the transcript, the input
// (the user text, then the rendered messages of other agents) and the
// agent's flavor, and runs the regular task loop with the built-in and MCP
// tools, through the turn runner. Every loop event is written to the
// transcript where it carries content and published as "turn/event", except
// for root agents, whose events are recorded only. A turn with neither user
// text nor messages ends at once with an empty result. Fails only when the
// thread cannot be reopened; transcript and index writes never fail the turn.
runtime::Awaitable<std::expected<AgentTurnResult, Error>> run_agent_turn(
    std::shared_ptr<TurnMachinery> machinery, protocol::ThreadId thread_id,
    protocol::AgentId agent_id, runtime::CancellationToken turn_token,
    std::optional<std::string> user_text,
    const std::vector<turns::agent_op::AgentMessage>& messages,
    const AgentLookup& agents = no_agent_entry);

}  // namespace tavolen::core::turn_machinery
