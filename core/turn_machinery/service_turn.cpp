/*
 * Gathers from the machinery what a turn runs with: its parts, and the prompt put together from
 * context, model settings and tools.
 */
#include "core/turn_machinery/service_turn.h"

#include <utility>

#include "core/turn_machinery/model_choice.h"
#include "core/turn_machinery/turn_context.h"
#include "core/turn_machinery/turn_tools.h"

namespace tavolen::core::turn_machinery {

// The machinery must already hold its turn registry, which is dereferenced here.
turn_runner::TurnParts turn_parts(const TurnMachinery& machinery) {
  return {machinery.sources().threads, machinery.turns()->loop()};
}

// Takes its arguments by value because the coroutine frame must own them, the machinery included,
// across the suspension.
runtime::Awaitable<task_loop::TurnPrompt> service_turn_prompt(
    std::shared_ptr<TurnMachinery> machinery, std::vector<rollout::RolloutItem> history,
    std::string input, protocol::AgentId agent_id, std::optional<std::string> flavor,
    protocol::ThreadId thread_id, std::optional<protocol::ThreadId> topic_thread) {
  auto context = assemble_turn_context(*machinery, history, input, agent_id, flavor, topic_thread);
  auto listing = turn_tool_set(*machinery);
  auto tools = co_await std::move(listing);
  // The model settings are read only after the tool listing has finished.
  co_return task_loop::TurnPrompt{std::move(context.messages), std::move(context.system),
                                  turn_model_config(*machinery, thread_id), std::move(tools)};
}

}  // namespace tavolen::core::turn_machinery
