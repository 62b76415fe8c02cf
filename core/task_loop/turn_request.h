#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model_client/model_types.h"
#include "protocol/ids.h"
#include "runtime/cancellation_token.h"

// A turn's request as it travels whole from its owner (the chat root, a
// headless run, a sub-agent) through the turn runner to the task loop: who
// runs it and how (TurnSpec), and what the model is asked (TurnPrompt).
namespace tavolen::core::task_loop {

// Who answers a tool call that needs the user's decision during a turn.
enum class ApprovalMode {
  kNone,         // nobody: such calls fail
  kInteractive,  // the user, through the turn's events and "turn/approve"
  kHeadless,     // the approvals queue, bounded by the headless time-out
};

// One turn: whose it is and how it may run.
struct TurnSpec {
  protocol::TurnId turn_id;  // names the turn; every item id starts with it
  protocol::ThreadId thread_id;
  protocol::AgentId agent_id;
  runtime::CancellationToken token;      // fired to stop the turn ("turn/cancel", the owner)
  std::optional<std::string> user_text;  // recorded before the prompt is built
  ApprovalMode approval = ApprovalMode::kNone;
  std::optional<std::uint64_t>
      token_cap;  // the whole turn's budget, all four counters; none: unbounded
};

// What the model is asked in one turn.
struct TurnPrompt {
  // The history and the turn's input, newest last. Every tool call in it
  // must have its result (the loop's own events give every call one).
  std::vector<model_client::Message> conversation;
  std::optional<std::string> system_prompt;
  model_client::ModelOptions model_settings;  // the model and its settings, for every call
  // Offered with every call but the final one; none offers none.
  model_client::SharedToolDefs tools;

  // The tools offered, empty when there are none.
  const std::vector<model_client::ToolDef>& offered_tools() const {
    static const std::vector<model_client::ToolDef> none;
    return tools ? *tools : none;
  }
};

}  // namespace tavolen::core::task_loop
