#include "core/turns/turn_relay.h"

#include <type_traits>
#include <utility>

namespace tavolen::core::turns {

namespace {

using session::TurnEvent;

session::TurnUsage usage_of(const model_client::Usage& usage) {
  return {usage.input_tokens, usage.output_tokens, usage.cache_creation_input_tokens,
          usage.cache_read_input_tokens};
}

template <class Call>
session::ToolCallEvent call_of(const Call& call) {
  return {call.item_id, call.tool_use_id, protocol::AgentId(call.agent_id), call.name, call.input};
}

bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

session::TurnEvent to_turn_event(const LoopEvent& event) {
  return std::visit(
      [](const auto& e) -> TurnEvent {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, loop_event::Started>) {
          return {TurnEvent::Started{}};
        } else if constexpr (std::is_same_v<E, loop_event::ModelRequest>) {
          // Recorded, never shown; a caller that converts it anyway gets an
          // error event rather than a request body on the wire.
          return {TurnEvent::Error{"internal: a model request is not a client event"}};
        } else if constexpr (std::is_same_v<E, loop_event::ItemStarted>) {
          return {TurnEvent::ItemStarted{e.item_id}};
        } else if constexpr (std::is_same_v<E, loop_event::OutputTextDelta>) {
          return {TurnEvent::OutputTextDelta{e.item_id, e.delta}};
        } else if constexpr (std::is_same_v<E, loop_event::ReasoningDelta>) {
          return {TurnEvent::ReasoningDelta{e.item_id, e.delta}};
        } else if constexpr (std::is_same_v<E, loop_event::ItemCompleted>) {
          return {TurnEvent::ItemCompleted{e.item_id}};
        } else if constexpr (std::is_same_v<E, loop_event::ToolUse>) {
          return {TurnEvent::ToolUseRequested{call_of(e)}};
        } else if constexpr (std::is_same_v<E, loop_event::ApprovalRequested>) {
          return {TurnEvent::ApprovalRequested{call_of(e)}};
        } else if constexpr (std::is_same_v<E, loop_event::ToolResult>) {
          return {TurnEvent::ToolResult{e.item_id, e.tool_use_id, e.name, e.content, e.is_error}};
        } else if constexpr (std::is_same_v<E, loop_event::Completed>) {
          return {TurnEvent::Completed{usage_of(e.usage)}};
        } else if constexpr (std::is_same_v<E, loop_event::Canceled>) {
          return {TurnEvent::Canceled{}};
        } else {
          return {TurnEvent::Error{e.message}};
        }
      },
      event);
}

jsonrpc::JsonRpcNotification turn_event_notification(const std::string& turn_id,
                                                     const std::string& thread_id,
                                                     const std::string& agent_id,
                                                     const session::TurnEvent& event) {
  const session::TurnEventParams params{protocol::TurnId(turn_id), protocol::ThreadId(thread_id),
                                        protocol::AgentId(agent_id), event};
  return {std::string(session::kTurnEventMethod), session::to_json(params)};
}

std::vector<rollout::RolloutItem> drain_pending(PendingText& pending) {
  std::vector<rollout::RolloutItem> items;
  if (!pending.reasoning.empty()) {
    items.emplace_back(rollout::RolloutItem::Reasoning{std::exchange(pending.reasoning, {})});
  }
  if (pending.written < pending.text.size()) {
    items.emplace_back(
        rollout::RolloutItem::AssistantMessage{pending.text.substr(pending.written)});
  }
  pending.written = pending.text.size();
  return items;
}

std::string transcript_tool_content(const std::string& content) {
  if (content.size() <= kToolResultTranscriptLimit) return content;
  std::size_t keep = kToolResultTranscriptLimit;
  while (keep > 0 && is_continuation_byte(content[keep])) --keep;
  return content.substr(0, keep) + "\n\u2026 [truncated " + std::to_string(content.size() - keep) +
         " bytes]";
}

std::optional<std::string> render_actor_messages(
    const std::vector<agent_op::AgentMessage>& messages) {
  if (messages.empty()) return std::nullopt;
  std::string text = "Messages delivered to you from other agents since your last turn:";
  for (const auto& message : messages) text += "\n- from " + message.from + ": " + message.body;
  return text;
}

std::vector<model_client::Message> history_messages(
    const std::vector<rollout::RolloutItem>& items) {
  std::vector<model_client::Message> messages;
  for (const auto& item : items) {
    model_client::Role role;
    const std::string* text = nullptr;
    if (const auto* user = std::get_if<rollout::RolloutItem::UserMessage>(&item.value)) {
      role = model_client::Role::User;
      text = &user->content;
    } else if (const auto* said =
                   std::get_if<rollout::RolloutItem::AssistantMessage>(&item.value)) {
      role = model_client::Role::Assistant;
      text = &said->content;
    } else {
      continue;
    }
    if (!messages.empty() && messages.back().role == role && !messages.back().content.empty()) {
      if (auto* last =
              std::get_if<model_client::block::Text>(&messages.back().content.back().value)) {
        last->text += *text;
        continue;
      }
    }
    messages.push_back({role, {model_client::block::Text{*text}}});
  }
  return messages;
}

}  // namespace tavolen::core::turns
