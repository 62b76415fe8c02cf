#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "core/model_client/model_error.h"

namespace tavolen::core::model_client {

// Why the model's turn ended. Other holds the provider's own word.
struct StopReason {
  enum class Kind { EndTurn, MaxTokens, StopSequence, ToolUse, Other };
  Kind kind = Kind::EndTurn;
  std::string other;  // only for Other

  static StopReason from_wire(std::string_view word);

  friend bool operator==(const StopReason&, const StopReason&) = default;
};

// Token counts of one call; 0 where the provider reports nothing.
struct Usage {
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t cache_creation_input_tokens = 0;
  std::uint64_t cache_read_input_tokens = 0;
  friend bool operator==(const Usage&, const Usage&) = default;
};

// What a streaming model call yields, in the order the provider produced it.
namespace event {

struct TextDelta {
  std::string text;
  friend bool operator==(const TextDelta&, const TextDelta&) = default;
};
struct ThinkingDelta {
  std::string text;
  friend bool operator==(const ThinkingDelta&, const ThinkingDelta&) = default;
};
struct ThinkingDone {
  std::string thinking;
  std::string signature;
  friend bool operator==(const ThinkingDone&, const ThinkingDone&) = default;
};
struct RedactedThinking {
  std::string data;
  friend bool operator==(const RedactedThinking&, const RedactedThinking&) = default;
};
struct ToolUseStart {
  std::string id;
  std::string name;
  friend bool operator==(const ToolUseStart&, const ToolUseStart&) = default;
};
struct ToolInputDelta {
  std::string text;
  friend bool operator==(const ToolInputDelta&, const ToolInputDelta&) = default;
};
struct ToolUseDone {
  std::string id;
  std::string name;
  nlohmann::json input;
  friend bool operator==(const ToolUseDone&, const ToolUseDone&) = default;
};
struct Stop {
  StopReason reason;
  friend bool operator==(const Stop&, const Stop&) = default;
};
struct Usage {
  model_client::Usage usage;
  friend bool operator==(const Usage&, const Usage&) = default;
};

}  // namespace event

using ModelEvent = std::variant<event::TextDelta, event::ThinkingDelta, event::ThinkingDone,
                                event::RedactedThinking, event::ToolUseStart, event::ToolInputDelta,
                                event::ToolUseDone, event::Stop, event::Usage>;

// One item of a model event stream: an event, or the error that ends it.
using ModelStreamItem = std::expected<ModelEvent, ModelError>;

}  // namespace tavolen::core::model_client
