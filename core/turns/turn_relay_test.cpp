/*
 * Pins the exact text and item order that the relay functions produce: where a long tool result is
 * cut, that pending text is written once, which transcript items reach the model and how the
 * notification is laid out as JSON.
 */
#include "core/turns/turn_relay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavolen::core::turns {
namespace {

using Item = rollout::RolloutItem;

TEST(TranscriptToolContent, CutsLongResultsOnACharacterBoundary) {
  struct Case {
    std::string name;
    std::string content;
    std::string expected;
  };
  const std::string ascii(20000, 'a');
  // Guards the inclusive comparison: a result of exactly the limit comes back without a marker.
  const std::string exact(kToolResultTranscriptLimit, 'b');
  // "é" takes bytes 16383 and 16384: the cut stops before it.
  const std::string straddling = std::string(16383, 'c') + "\u00e9" + std::string(10, 'd');
  // The marker counts dropped bytes: 20000 - 16384 = 3616 for the ascii case. The straddling text
  // has 16383 + 2 + 10 = 16395 bytes, of which 16383 stay, so 12 go.
  const std::vector<Case> cases{
      {"short", "ok", "ok"},
      {"exactly the limit", exact, exact},
      {"ascii", ascii, std::string(16384, 'a') + "\n\u2026 [truncated 3616 bytes]"},
      {"straddling", straddling, std::string(16383, 'c') + "\n\u2026 [truncated 12 bytes]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(transcript_tool_content(c.content), c.expected) << c.name;
  }
}

TEST(DrainPending, WritesReasoningThenUnwrittenTextOnce) {
  PendingText pending;
  pending.reasoning = "ab";
  pending.text = "Hello";
  EXPECT_EQ(drain_pending(pending),
            (std::vector<Item>{Item::Reasoning{"ab"}, Item::AssistantMessage{"Hello"}}));
  EXPECT_TRUE(pending.reasoning.empty());
  EXPECT_EQ(pending.written, 5u);
  EXPECT_TRUE(drain_pending(pending).empty());  // nothing new: nothing written again
  // Streaming goes on after a drain: written stands at 5, so the next item starts at the space.
  pending.text += " again";
  EXPECT_EQ(drain_pending(pending), (std::vector<Item>{Item::AssistantMessage{" again"}}));
}

TEST(HistoryMessages, KeepsUserAndAssistantTextsJoiningRunsOfOneRole) {
  // The tool call and its result stand between "Hel" and "lo" to show that skipped items do not
  // end a run of one role.
  const std::vector<Item> items{
      Item::UserMessage{"Hi"},
      Item::ModelRequest{nlohmann::json::object()},
      Item::Reasoning{"thinking"},
      Item::AssistantMessage{"Hel"},
      Item::ToolCall{"t1", "fs_read", nlohmann::json::object()},
      Item::ToolResult{"t1", "content", false},
      Item::AssistantMessage{"lo"},
      Item::UserMessage{"Bye"},
  };
  const auto messages = history_messages(items);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0],
            (model_client::Message{model_client::Role::User, {model_client::block::Text{"Hi"}}}));
  EXPECT_EQ(messages[1], (model_client::Message{model_client::Role::Assistant,
                                                {model_client::block::Text{"Hello"}}}));
  EXPECT_EQ(messages[2],
            (model_client::Message{model_client::Role::User, {model_client::block::Text{"Bye"}}}));
}

TEST(TurnEventNotification, CarriesTheTurnThreadAgentAndTheEventsClientForm) {
  const auto note = turn_event_notification(protocol::TurnId("turn_1"), protocol::ThreadId("th_1"),
                                            protocol::AgentId("agent:root:th_1"),
                                            protocol::TurnEvent{protocol::TurnEvent::Canceled{}});
  EXPECT_EQ(note.method, "turn/event");
  // nlohmann::json keeps object keys sorted, so the dump has a fixed order. Absent params become
  // null here and fail the comparison instead of throwing.
  EXPECT_EQ(
      note.params.value_or(nullptr).dump(),
      R"({"agentId":"agent:root:th_1","event":{"kind":"canceled"},"threadId":"th_1","turnId":"turn_1"})");
}

}  // namespace
}  // namespace tavolen::core::turns
