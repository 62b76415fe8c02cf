/*
 * Pins the compact text of turn events as clients receive them, and what must stay out of it. The
 * expected strings list members sorted by name, because nlohmann::json keeps object keys sorted by
 * default, whatever order the code assigns them in. Sample tool calls come from one helper, so
 * that the two tool request kinds can be compared member by member.
 */
#include "protocol/threads/turn_event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavolen::protocol {
namespace {

using Json = nlohmann::json;

// The input is parsed with "path" before "content", yet the expected texts show "content" first,
// as nested objects are sorted too.
ToolCallEvent call() {
  return ToolCallEvent{"item_3", "tu_9", AgentId("agent:root:th_1"), "fs_write",
                       Json::parse(R"({"path":"a.md","content":"x"})")};
}

// Covers every kind that clients are shown; the model request has its own test below.
TEST(TurnEventJson, WritesEveryKindWithAllItsMembers) {
  struct Case {
    TurnEvent event;
    std::string json;
  };
  // The usage cases take both ends of the range: zero counts are still written, and
  // 18446744073709551615, the largest 64-bit unsigned value, must come out digit for digit, which
  // a detour through a signed integer or a double would spoil.
  const std::vector<Case> cases = {
      {{TurnEvent::Started{}}, R"({"kind":"started"})"},
      {{TurnEvent::ItemStarted{"i1"}}, R"({"itemId":"i1","kind":"itemStarted"})"},
      {{TurnEvent::OutputTextDelta{"i1", "Hel"}},
       R"({"delta":"Hel","itemId":"i1","kind":"outputTextDelta"})"},
      {{TurnEvent::ReasoningDelta{"i2", "hmm"}},
       R"({"delta":"hmm","itemId":"i2","kind":"reasoningDelta"})"},
      {{TurnEvent::ItemCompleted{"i1"}}, R"({"itemId":"i1","kind":"itemCompleted"})"},
      {{TurnEvent::ToolUseRequested{call()}},
       R"({"agentId":"agent:root:th_1","input":{"content":"x","path":"a.md"},"itemId":"item_3",)"
       R"("kind":"toolUseRequested","name":"fs_write","toolUseId":"tu_9"})"},
      {{TurnEvent::ApprovalRequested{call()}},
       R"({"agentId":"agent:root:th_1","input":{"content":"x","path":"a.md"},"itemId":"item_3",)"
       R"("kind":"approvalRequested","name":"fs_write","toolUseId":"tu_9"})"},
      {{TurnEvent::ToolResult{"item_3", "tu_9", "fs_write", "written", false}},
       R"({"content":"written","isError":false,"itemId":"item_3","kind":"toolResult",)"
       R"("name":"fs_write","toolUseId":"tu_9"})"},
      {{TurnEvent::ToolResult{"item_4", "tu_10", "shell", "denied", true}},
       R"({"content":"denied","isError":true,"itemId":"item_4","kind":"toolResult",)"
       R"("name":"shell","toolUseId":"tu_10"})"},
      {{TurnEvent::Completed{TurnUsage{}}},
       R"({"kind":"completed","usage":{"cacheCreationInputTokens":0,"cacheReadInputTokens":0,)"
       R"("inputTokens":0,"outputTokens":0}})"},
      {{TurnEvent::Completed{TurnUsage{10, 20, 30, 18446744073709551615u}}},
       R"({"kind":"completed","usage":{"cacheCreationInputTokens":30,)"
       R"("cacheReadInputTokens":18446744073709551615,"inputTokens":10,"outputTokens":20}})"},
      {{TurnEvent::Canceled{}}, R"({"kind":"canceled"})"},
      {{TurnEvent::Error{"provider said no"}}, R"({"kind":"error","message":"provider said no"})"},
  };
  // The kind is printed on failure to tell which case broke.
  for (const Case& c : cases) EXPECT_EQ(to_json(c.event).dump(), c.json) << c.event.kind();
}

TEST(TurnEventJson, AModelRequestIsNeverShownAndNeverPutsItsBodyOnTheWire) {
  // The body holds a recognisable member, so a leak would change the exact text compared below.
  const TurnEvent request{TurnEvent::ModelRequest{Json{{"model", "m"}, {"secret", "body"}}}};
  EXPECT_FALSE(request.shown());
  EXPECT_EQ(request.kind(), "modelRequest");
  EXPECT_EQ(to_json(request).dump(),
            R"({"kind":"error","message":"internal: a model request is not a client event"})");
  EXPECT_TRUE(TurnEvent{TurnEvent::Started{}}.shown());
}

TEST(TurnEventJson, TheTruncatedFlagOfACompletionStaysOffTheWire) {
  // The two completions differ in the flag alone, so equal JSON proves that it is not written.
  EXPECT_EQ(to_json(TurnEvent{TurnEvent::Completed{TurnUsage{1, 2, 3, 4}, true}}),
            to_json(TurnEvent{TurnEvent::Completed{TurnUsage{1, 2, 3, 4}, false}}));
}

TEST(TurnEventJson, ToolUseAndApprovalRequestsCarryTheSameMembers) {
  Json tool_use = to_json(TurnEvent{TurnEvent::ToolUseRequested{call()}});
  Json approval = to_json(TurnEvent{TurnEvent::ApprovalRequested{call()}});
  // The kind is the one member meant to differ, so it is removed before comparing.
  tool_use.erase("kind");
  approval.erase("kind");
  EXPECT_EQ(tool_use, approval);
  // Guards against both sides losing the same member: itemId, toolUseId, agentId, name and input
  // remain.
  EXPECT_EQ(tool_use.size(), 5u);
}

TEST(TurnEventParamsJson, HoldsTheTurnThreadAgentAndEvent) {
  const TurnEventParams params{TurnId("turn_1"), ThreadId("th_1"), AgentId("agent:root:th_1"),
                               TurnEvent{TurnEvent::OutputTextDelta{"i", "d"}}};
  // The event is nested under "event" with its own "kind", not merged into the outer object.
  EXPECT_EQ(
      to_json(params).dump(),
      R"({"agentId":"agent:root:th_1","event":{"delta":"d","itemId":"i","kind":"outputTextDelta"},)"
      R"("threadId":"th_1","turnId":"turn_1"})");
}

}  // namespace
}  // namespace tavolen::protocol
