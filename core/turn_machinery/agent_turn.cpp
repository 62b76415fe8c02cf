/*
 * Prepares one agent turn and leaves the running of it to the turn runner. The lookup supplies
 * flavor and token cap, the user text and agent messages become the input, and two hooks let the
 * runner publish events and ask for the prompt once it has the history. Without input the prompt
 * hook yields nothing.
 */
#include "core/turn_machinery/agent_turn.h"

#include <utility>

#include "core/turn_machinery/service_turn.h"
#include "core/turn_machinery/turn_context.h"
#include "core/turns/turn_relay.h"
#include "runtime/uuid_v7.h"

namespace tavolen::core::turn_machinery {

namespace {

using runtime::Awaitable;

// The model's input: the user text, then the messages of other agents after
// a blank line; either alone when the other is missing.
std::optional<std::string> turn_input(const std::optional<std::string>& user_text,
                                      const std::optional<std::string>& rendered) {
  if (user_text && rendered) return *user_text + "\n\n" + *rendered;
  if (user_text) return user_text;
  return rendered;
}

// The prompt of an agent turn; none when there is no input.
Awaitable<std::optional<task_loop::TurnPrompt>> agent_prompt(
    std::shared_ptr<TurnMachinery> machinery, std::vector<rollout::RolloutItem> history,
    std::optional<std::string> input, protocol::AgentId agent_id, std::optional<std::string> flavor,
    protocol::ThreadId thread_id) {
  if (!input) co_return std::nullopt;
  auto building = service_turn_prompt(std::move(machinery), std::move(history), std::move(*input),
                                      std::move(agent_id), std::move(flavor), std::move(thread_id),
                                      std::nullopt);
  co_return co_await std::move(building);
}

}  // namespace

std::optional<AgentEntry> no_agent_entry(const protocol::AgentId& /*agent_id*/) {
  return std::nullopt;
}

AgentLookup registry_agent_lookup(std::weak_ptr<TurnMachinery> machinery) {
  // The weak pointer is locked on each call, so the lookup never keeps the machinery alive between
  // calls, while held does so during the registry read.
  return [weak = std::move(machinery)](const protocol::AgentId& id) -> std::optional<AgentEntry> {
    auto held = weak.lock();
    if (!held || !held->sources().agents) return std::nullopt;
    return held->sources().agents->with(
        [&](const agents::AgentRegistry& r) -> std::optional<AgentEntry> {
          const auto row = r.get(id);
          if (!row) return std::nullopt;
          std::optional<std::uint64_t> cap;
          // A cap of 0 or below counts as no cap; cast to unsigned, -1 would become an enormous
          // budget.
          if (row->token_cap && *row->token_cap > 0) {
            cap = static_cast<std::uint64_t>(*row->token_cap);
          }
          return AgentEntry{row->flavor, cap};
        });
  };
}

Awaitable<std::expected<AgentTurnResult, Error>> run_agent_turn(
    std::shared_ptr<TurnMachinery> machinery, protocol::ThreadId thread_id,
    protocol::AgentId agent_id, runtime::CancellationToken turn_token,
    std::optional<std::string> user_text,
    const std::vector<turns::agent_op::AgentMessage>& messages, const AgentLookup& agents) {
  // This is a plain function, not a coroutine: messages and agents are read before it returns, so
  // neither reference has to outlive the call.
  const AgentEntry entry = (agents ? agents(agent_id) : std::nullopt).value_or(AgentEntry{});
  const bool publishes = !agent_id.is_supervisor_or_chat_root();
  // Must come before the spec, which moves user_text away.
  auto input = turn_input(user_text, turns::render_actor_messages(messages));
  task_loop::TurnSpec spec{protocol::TurnId("turn_" + runtime::new_uuid_v7().hyphenated()),
                           thread_id,
                           agent_id,
                           std::move(turn_token),
                           std::move(user_text),
                           machinery->sources().approvals ? task_loop::ApprovalMode::kHeadless
                                                          : task_loop::ApprovalMode::kNone,
                           entry.token_cap};
  // Needs the machinery, which is moved into the prompt hook below.
  auto parts = turn_parts(*machinery);
  turn_runner::TurnHooks hooks;
  if (publishes) {
    hooks.publish = [machinery](const jsonrpc::JsonRpcNotification& note) {
      machinery->publish(note);
    };
  }
  // Last use of machinery, agent_id and thread_id, hence the moves. The spec and the publish hook
  // hold their own copies.
  hooks.prompt = [machinery = std::move(machinery), agent = std::move(agent_id),
                  thread_id = std::move(thread_id), flavor = entry.flavor,
                  input = std::move(input)](std::vector<rollout::RolloutItem> history) {
    // agent_prompt takes its arguments by value, so the coroutine owns copies and does not depend
    // on the hook staying alive.
    return agent_prompt(machinery, std::move(history), input, agent, flavor, thread_id);
  };
  return turn_runner::run_turn(std::move(parts), std::move(spec), std::move(hooks));
}

}  // namespace tavolen::core::turn_machinery
