#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/rollout/rollout_item.h"
#include "core/turn_machinery/turn_machinery.h"
#include "core/turn_runner/turn_runner.h"
#include "protocol/ids.h"
#include "runtime/executor.h"

namespace tavolen::core::turn_machinery {

// The parts that every turn uses: its thread store, its task loop
// and its database.
turn_runner::TurnParts turn_parts(const TurnMachinery& machinery);

// The prompt of a turn: the context built from the thread's
// history, the input text, the agent and its flavor (with the topic's page
// of `topic_thread` when given: chat-root turns only), the thread's model
// settings and every tool the machinery offers.
runtime::Awaitable<task_loop::TurnPrompt> service_turn_prompt(
    std::shared_ptr<TurnMachinery> machinery, std::vector<rollout::RolloutItem> history,
    std::string input, protocol::AgentId agent_id, std::optional<std::string> flavor,
    protocol::ThreadId thread_id, std::optional<protocol::ThreadId> topic_thread);

}  // namespace tavolen::core::turn_machinery
