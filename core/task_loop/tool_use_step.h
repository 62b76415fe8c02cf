#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/approval_queue/approval_queue.h"
#include "core/config/config.h"
#include "core/model_client/model_types.h"
#include "core/tool_pipeline/tool_pipeline.h"
#include "core/tools/approval_gate.h"
#include "protocol/threads/turn_event.h"
#include "runtime/cancellation_token.h"
#include "runtime/mpsc.h"

namespace tavolen::core::task_loop {

// Who answers a call that needs the user's approval.
struct Approver {
  enum class Kind {
    None,         // nobody: such calls fail
    Interactive,  // the user is present: asked through the turn's events
    Headless,     // asked through the approvals queue, with a time-out
  };
  Kind kind = Kind::None;
  // Where the decision arrives; without one no approval can be obtained.
  std::shared_ptr<tools::ApprovalGate> gate;
  // Interactive turns may have one, for spawns parked as review cards.
  std::shared_ptr<const approval_queue::ApprovalQueue> queue;
  // How long one second of "headless_approval_timeout_secs" lasts (tests
  // shorten it).
  std::chrono::steady_clock::duration second = std::chrono::seconds(1);

  static Approver none() { return {}; }
  static Approver interactive(std::shared_ptr<tools::ApprovalGate> gate,
                              std::shared_ptr<const approval_queue::ApprovalQueue> queue = {}) {
    return Approver{Kind::Interactive, std::move(gate), std::move(queue)};
  }
  static Approver headless(std::shared_ptr<tools::ApprovalGate> gate,
                           std::shared_ptr<const approval_queue::ApprovalQueue> queue) {
    return Approver{Kind::Headless, std::move(gate), std::move(queue)};
  }
};

// One complete tool call of a model answer.
struct ToolCall {
  std::string id;
  std::string name;
  nlohmann::json input;
  friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

// What goes back to the model for one call.
struct ToolUseResult {
  std::string text;
  std::vector<model_client::ImageSource> images;
  bool is_error = false;
  friend bool operator==(const ToolUseResult&, const ToolUseResult&) = default;
};

// A spawn held back as a review card in the approvals queue; nothing ran.
struct Parked {
  std::optional<std::int64_t> approval_id;  // when the card was filed
  friend bool operator==(const Parked&, const Parked&) = default;
};

using ToolUseOutcome = std::variant<ToolUseResult, Parked>;

// Fills the card fields of a spawn input held for review (the task-card
// drafter); without one the input is shown as the model gave it.
using CardDrafter = std::function<nlohmann::json(const nlohmann::json&)>;

// What one step needs of its turn. The references live as long as the turn.
struct ToolUseContext {
  std::shared_ptr<const tool_pipeline::ToolPipeline> pipeline;
  runtime::Sender<protocol::TurnEvent> events;
  Approver approver;
  runtime::CancellationToken cancel;
  protocol::AgentId agent_id;
  CardDrafter draft_card;
};

// Carries one tool call from the model's request to the text the model
// reads: dispatches it (raced with the stop, except shell_run and
// delegate_to_cli, which stop their own work), obtains the user's decision
// when the pipeline asks for one, and runs the approved call. Every outcome
// is a result, refusals, time-outs and stops included, except a spawn parked
// for review. `unanswered_approval` is shared by the steps of one turn: once
// a headless approval of the turn went unanswered, later ones are declined
// at once.
runtime::Awaitable<ToolUseOutcome> run_tool_use(const ToolUseContext& context, std::string item_id,
                                                ToolCall call, bool& unanswered_approval);

// Whether a spawn must be held as a review card: only spawn_agent with a
// non-empty object input; "review_before_run" decides when it is a boolean,
// else a "visibility" of "hidden" or a "mode" of "background" (ASCII case
// ignored).
bool should_park_review_card(const ToolCall& call);

// The "headless_approval_timeout_secs" setting: a non-negative JSON integer
// as stored, else 300. 0 means no time-out.
std::uint64_t headless_approval_timeout_secs(const std::optional<config::Config>& config);

// The result text of a call that was parked: what the model reads so that
// the call has its answer in the history.
std::string parked_result_text(const Parked& parked);

// The result text of a call that did not run because one before it in the
// same answer was parked.
std::string not_run_after_park_text(std::string_view parked_tool);

// The display name of a todo root: its last component split at "-" and "_",
// each piece capitalised, joined by spaces; "Project" when there is none.
std::string todo_destination_name(const std::filesystem::path& root);

}  // namespace tavolen::core::task_loop
