#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "protocol/ids.h"

namespace tavolen::protocol {

// The token counts of a turn; all four are always written.
struct TurnUsage {
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t cache_creation_input_tokens = 0;
  std::uint64_t cache_read_input_tokens = 0;

  friend bool operator==(const TurnUsage&, const TurnUsage&) = default;
};

// The members shared by a tool call that starts and one that waits for the
// user's approval.
struct ToolCallEvent {
  std::string item_id;
  std::string tool_use_id;
  AgentId agent_id;  // the agent making the call
  std::string name;
  nlohmann::json input;  // the arguments as the model produced them

  friend bool operator==(const ToolCallEvent&, const ToolCallEvent&) = default;
};

// One step of a running turn, from the task loop that produces it to the
// client that is shown it: the loop reports these, in order, on its event
// channel, from Started to exactly one of Completed or Canceled (an Error
// comes before the end, never instead of it). The turn's owner records them
// in the transcript and forwards them as "turn/event" notifications, where
// each is written as one object whose "kind" names the variant, beside the
// variant's members.
struct TurnEvent {
  // The request about to be sent to the provider, in the Anthropic Messages
  // form: recorded in the transcript, never shown to clients.
  struct ModelRequest {
    nlohmann::json body;
    friend bool operator==(const ModelRequest&, const ModelRequest&) = default;
  };
  struct Started {
    friend bool operator==(const Started&, const Started&) = default;
  };
  struct ItemStarted {
    std::string item_id;
    friend bool operator==(const ItemStarted&, const ItemStarted&) = default;
  };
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
  struct ToolUseRequested : ToolCallEvent {};
  struct ApprovalRequested : ToolCallEvent {};  // answered with "turn/approve"
  struct ToolResult {
    std::string item_id;
    std::string tool_use_id;
    std::string name;
    std::string content;  // whole: only the transcript's copy is cut
    bool is_error = false;
    friend bool operator==(const ToolResult&, const ToolResult&) = default;
  };
  struct Completed {
    TurnUsage usage;
    // The turn reached its token budget and was wound up; not shown.
    bool truncated = false;
    friend bool operator==(const Completed&, const Completed&) = default;
  };
  struct Canceled {
    friend bool operator==(const Canceled&, const Canceled&) = default;
  };
  // A model call failed; the loop completes the turn after it.
  struct Error {
    std::string message;
    friend bool operator==(const Error&, const Error&) = default;
  };

  using Variant = std::variant<ModelRequest, Started, ItemStarted, OutputTextDelta, ReasoningDelta,
                               ItemCompleted, ToolUseRequested, ApprovalRequested, ToolResult,
                               Completed, Canceled, Error>;
  Variant value;

  TurnEvent() = default;
  // Each kind is an event of that kind.
  template <class Kind>
  requires(!std::is_same_v<std::remove_cvref_t<Kind>, TurnEvent> &&
           std::is_constructible_v<Variant, Kind&&>) TurnEvent(Kind&& kind)
      : value(std::forward<Kind>(kind)) {}  // NOLINT: implicit on purpose

  // "modelRequest", "started", "itemStarted", "outputTextDelta", ...
  std::string_view kind() const;

  // Whether clients are shown it (all but a model request).
  bool shown() const { return !std::holds_alternative<ModelRequest>(value); }

  friend bool operator==(const TurnEvent&, const TurnEvent&) = default;
};

// What a "turn/event" notification carries: the event and whose it is.
struct TurnEventParams {
  TurnId turn_id;
  ThreadId thread_id;
  AgentId agent_id;
  TurnEvent event;

  friend bool operator==(const TurnEventParams&, const TurnEventParams&) = default;
};

inline constexpr std::string_view kTurnEventMethod = "turn/event";

nlohmann::json to_json(const TurnUsage& usage);
// The client form. A model request has none: written anyway, it becomes an
// error event rather than a request body on the wire.
nlohmann::json to_json(const TurnEvent& event);
// {"turnId", "threadId", "agentId", "event"}, every member always present.
nlohmann::json to_json(const TurnEventParams& params);

}  // namespace tavolen::protocol
