/*
 * Checks the exact JSON text of the thread results and transcript items. Each case gives a label,
 * a value built by to_json and the text expected for it, so a renamed, reordered or dropped member
 * shows up as a text difference.
 */
#include "protocol/threads/thread_results.h"

#include <gtest/gtest.h>

#include "testing/wire_cases.h"

namespace tavolen::protocol {
namespace {

using jsonrpc::Value;
using wire_testing::expect_wire;

TEST(ThreadResultsTest, WriteMembersInByteOrderAndLeaveOutAbsentOnes) {
  // The first summary has no title, so its object has no "title" member, while the second one
  // writes "Plans". The "nextCursor" member comes before "threads" although to_json adds it last,
  // since order follows names and not insertion.
  expect_wire({
      {"empty thread list", to_json(ThreadListResponse{}), R"({"threads":[]})"},
      {"thread list",
       to_json(ThreadListResponse{
           {ThreadSummary{"t1", std::nullopt, 1, 2}, ThreadSummary{"t2", "Plans", 3, 4}}, "c2"}),
       R"({"nextCursor":"c2","threads":[{"createdAt":1,"threadId":"t1","updatedAt":2},)"
       R"({"createdAt":3,"threadId":"t2","title":"Plans","updatedAt":4}]})"},
  });
}

TEST(ThreadResultsTest, MessagesNameTheirSpeaker) {
  // Both roles appear in one conversation, which also pins that messages keep their order.
  expect_wire({
      {"no messages", to_json(ThreadMessagesResponse{}), R"({"messages":[]})"},
      {"conversation",
       to_json(ThreadMessagesResponse{{TranscriptMessage{MessageRole::kUser, "hi"},
                                       TranscriptMessage{MessageRole::kAssistant, "yo"}}}),
       R"({"messages":[{"role":"user","text":"hi"},{"role":"assistant","text":"yo"}]})"},
  });
}

TEST(ThreadResultsTest, TranscriptItemsCarryTheirTagInNameOrder) {
  // A null body stays in the object as "body":null, and a rollout without a system prompt likewise
  // writes null.
  expect_wire({
      {"tool call", to_json(RolloutItemValue{ToolCallItem{"u1", "fs_read", Value{{"path", "a"}}}}),
       R"({"input":{"path":"a"},"name":"fs_read","tool_use_id":"u1","type":"tool_call"})"},
      {"tool result", to_json(RolloutItemValue{ToolResultItem{"u1", "ok", true}}),
       R"({"content":"ok","is_error":true,"tool_use_id":"u1","type":"tool_result"})"},
      {"model request", to_json(RolloutItemValue{ModelRequestItem{nullptr}}),
       R"({"body":null,"type":"model_request"})"},
      {"messages",
       to_json(ThreadRolloutResponse{
           {}, {UserMessageItem{"hi"}, AssistantMessageItem{"yo"}, ReasoningItem{"hm"}}}),
       R"({"items":[{"content":"hi","type":"user_message"},{"content":"yo",)"
       R"("type":"assistant_message"},{"content":"hm","type":"reasoning"}],"systemPrompt":null})"},
      {"system prompt", to_json(ThreadRolloutResponse{"be brief", {}}),
       R"({"items":[],"systemPrompt":"be brief"})"},
  });
}

}  // namespace
}  // namespace tavolen::protocol
