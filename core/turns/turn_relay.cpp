/*
 * Turns a turn's output into its other forms: client notifications, transcript items, and model
 * messages read back from a transcript. drain_pending may split one answer into several assistant
 * items, as it writes what has arrived so far; history_messages joins such pieces again, so the
 * model reads them as one text.
 */
#include "core/turns/turn_relay.h"

#include <utility>

#include "base/truncate_chars.h"

namespace tavolen::core::turns {

jsonrpc::JsonRpcNotification turn_event_notification(const protocol::TurnId& turn_id,
                                                     const protocol::ThreadId& thread_id,
                                                     const protocol::AgentId& agent_id,
                                                     const protocol::TurnEvent& event) {
  const protocol::TurnEventParams params{turn_id, thread_id, agent_id, event};
  return {std::string(protocol::kTurnEventMethod), protocol::to_json(params)};
}

std::vector<rollout::RolloutItem> drain_pending(PendingText& pending) {
  std::vector<rollout::RolloutItem> items;
  if (!pending.reasoning.empty()) {
    items.emplace_back(rollout::RolloutItem::Reasoning{std::exchange(pending.reasoning, {})});
  }
  // text is kept whole and written marks how far it has gone out: with text "Hello again" and
  // written 5, the item holds " again". With nothing new, no item is made.
  if (pending.written < pending.text.size()) {
    items.emplace_back(
        rollout::RolloutItem::AssistantMessage{pending.text.substr(pending.written)});
  }
  pending.written = pending.text.size();
  return items;
}

std::string transcript_tool_content(const std::string& content) {
  if (content.size() <= kToolResultTranscriptLimit) return content;
  // The character boundary can put keep below the limit, so the dropped count is taken from keep.
  // The marker comes on top, so the result can exceed the limit.
  const std::size_t keep = base::first_bytes(content, kToolResultTranscriptLimit).size();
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
    // Skipped items leave messages untouched, so texts of one role join across a tool call between
    // them, with no separator: "Hel" and "lo" become "Hello".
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
