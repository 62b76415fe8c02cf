#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context/context_manager.h"
#include "core/model_client/model_types.h"
#include "core/rollout/rollout_item.h"
#include "core/turn_machinery/turn_machinery.h"
#include "protocol/ids.h"

namespace tavolen::core::turn_machinery {

// The conversation of a turn is compacted to this budget before the
// moment's context and the turn's input are added.
inline constexpr std::uint64_t kTurnHistoryBudget = 120000;

// What the model sees in one turn: the conversation, then one user message
// of the moment's context blocks and the turn's input; and the system text.
struct AssembledContext {
  std::vector<model_client::Message> messages;
  std::optional<std::string> system;
};

// The context fragments of a turn in their order: the defaults, then each
// source the machinery has, under its condition (the topic's page only with a
// thread; the flavor's role only when it loads from the vault; the
// delegation policy while the "inapp_orchestrate" flag is on; ...).
context::ContextManager turn_context_fragments(const TurnMachinery& machinery,
                                               const protocol::AgentId& agent_id,
                                               const std::optional<std::string>& flavor,
                                               const std::optional<protocol::ThreadId>& thread_id);

// Builds the turn's context from the recorded transcript items, the input
// text and the agent. `flavor` names the agent's role; `thread_id` is given
// only by the chat-root actor, whose turns may carry the topic's page.
// Never fails: a source that cannot be read leaves its fragment out.
AssembledContext assemble_turn_context(const TurnMachinery& machinery,
                                       const std::vector<rollout::RolloutItem>& history,
                                       const std::string& input, const protocol::AgentId& agent_id,
                                       const std::optional<std::string>& flavor,
                                       const std::optional<protocol::ThreadId>& thread_id);

}  // namespace tavolen::core::turn_machinery
