/*
 * Defines the values a turn puts on its event channel: plain structs compared field by field and
 * gathered in the TurnEvent variant. They refer to one another by id: item_id joins an item's
 * start, deltas and completion, while tool_use_id joins a call to its approval request and result.
 * Completed, Canceled and Failed describe how a turn ends. A default-constructed TurnEvent holds
 * Started with an empty turn_id, because that alternative comes first.
 */
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "core/model_client/model_event.h"

namespace tavolen::core::task_loop {

// What a running turn reports, in order, on its event channel. The owner of
// the turn turns these into transcript items and "turn/event" notifications.
namespace turn_event {
struct Started {
  std::string turn_id;
  friend bool operator==(const Started&, const Started&) = default;
};
// The request about to be sent, in the Anthropic Messages form. Recorded in
// the transcript, never forwarded to clients.
struct ModelRequest {
  nlohmann::json body;
  friend bool operator==(const ModelRequest&, const ModelRequest&) = default;
};
struct ItemStarted {
  std::string item_id;
  friend bool operator==(const ItemStarted&, const ItemStarted&) = default;
};
// Neither ItemStarted nor ItemCompleted has a text field, so a consumer that wants the whole text
// must append the deltas of one item_id in arrival order.
struct OutputTextDelta {
  std::string item_id;
  std::string delta;
  friend bool operator==(const OutputTextDelta&, const OutputTextDelta&) = default;
};
struct ReasoningDelta {
  std::string item_id;
  std::string delta;
  friend bool operator==(const ReasoningDelta&, const ReasoningDelta&) = default;
};
struct ItemCompleted {
  std::string item_id;
  friend bool operator==(const ItemCompleted&, const ItemCompleted&) = default;
};
struct ToolUse {
  std::string item_id;
  std::string tool_use_id;
  std::string agent_id;
  std::string name;
  nlohmann::json input;
  friend bool operator==(const ToolUse&, const ToolUse&) = default;
};
// Carries the same fields as ToolUse, so a consumer can show the request without looking that
// event up; the separate type keeps the two apart in the variant.
struct ApprovalRequested {
  std::string item_id;
  std::string tool_use_id;
  std::string agent_id;
  std::string name;
  nlohmann::json input;
  friend bool operator==(const ApprovalRequested&, const ApprovalRequested&) = default;
};
// Has no input or agent_id; match tool_use_id with the ToolUse to get them.
struct ToolResult {
  std::string item_id;
  std::string tool_use_id;
  std::string name;
  std::string content;
  bool is_error = false;
  friend bool operator==(const ToolResult&, const ToolResult&) = default;
};
struct Completed {
  bool capped = false;
  model_client::Usage usage;
  std::string turn_id;
  friend bool operator==(const Completed&, const Completed&) = default;
};
struct Canceled {
  std::string turn_id;
  friend bool operator==(const Canceled&, const Canceled&) = default;
};
// Unlike Completed and Canceled this has no turn_id, so the receiver must already know which turn
// the channel belongs to.
struct Failed {
  std::string message;
  friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace turn_event

using TurnEvent =
    std::variant<turn_event::Started, turn_event::ModelRequest, turn_event::ItemStarted,
                 turn_event::OutputTextDelta, turn_event::ReasoningDelta, turn_event::ItemCompleted,
                 turn_event::ToolUse, turn_event::ApprovalRequested, turn_event::ToolResult,
                 turn_event::Completed, turn_event::Canceled, turn_event::Failed>;

}  // namespace tavolen::core::task_loop
