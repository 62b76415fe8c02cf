#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace tavolen::core::rollout {

// One item of a conversation as its transcript keeps it, tagged by "type".
// Each variant's members are written in declaration order, snake_case keys.
struct RolloutItem {
  struct ModelRequest {
    nlohmann::json body;  // one request body as it went to the model
    friend bool operator==(const ModelRequest&, const ModelRequest&) = default;
  };
  struct UserMessage {
    std::string content;
    friend bool operator==(const UserMessage&, const UserMessage&) = default;
  };
  struct AssistantMessage {
    std::string content;
    friend bool operator==(const AssistantMessage&, const AssistantMessage&) = default;
  };
  struct Reasoning {
    std::string content;
    friend bool operator==(const Reasoning&, const Reasoning&) = default;
  };
  struct ToolCall {
    std::string tool_use_id;
    std::string name;
    nlohmann::json input;  // the call's arguments
    friend bool operator==(const ToolCall&, const ToolCall&) = default;
  };
  struct ToolResult {
    std::string tool_use_id;  // the call answered
    std::string content;
    bool is_error = false;  // read as false when missing; always written
    friend bool operator==(const ToolResult&, const ToolResult&) = default;
  };

  using Variant =
      std::variant<ModelRequest, UserMessage, AssistantMessage, Reasoning, ToolCall, ToolResult>;

  template <class T>
  requires(!std::is_same_v<std::remove_cvref_t<T>, RolloutItem> &&
           std::is_constructible_v<Variant, T&&>) RolloutItem(T&& item)
      : value(std::forward<T>(item)) {}  // NOLINT: implicit by design

  // The "type" tag: "model_request", "user_message", ...
  std::string_view type_name() const;

  Variant value;

  friend bool operator==(const RolloutItem&, const RolloutItem&) = default;
};

}  // namespace tavolen::core::rollout
