#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/rollout/rollout_item.h"
#include "core/turn_machinery/tavolen_service.h"
#include "core/turn_runner/turn_runner.h"
#include "protocol/ids.h"
#include "runtime/executor.h"

namespace tavolen::core::turn_machinery {

// The service's parts that every turn uses: its thread store, its task loop
// and its database.
turn_runner::TurnParts turn_parts(const TavolenService& service);

// The prompt of a turn of the service: the context built from the thread's
// history, the input text, the agent and its flavor (with the topic's page
// of `topic_thread` when given: chat-root turns only), the thread's model
// settings and every tool the service offers.
runtime::Awaitable<task_loop::TurnPrompt> service_turn_prompt(
    std::shared_ptr<TavolenService> service, std::vector<rollout::RolloutItem> history,
    std::string input, protocol::AgentId agent_id, std::optional<std::string> flavor,
    protocol::ThreadId thread_id, std::optional<protocol::ThreadId> topic_thread);

}  // namespace tavolen::core::turn_machinery
