/*
 * Pins the exact JSON text of agent events and of the notification params around them. Each case
 * hands expect_wire a label, the result of to_json and the expected text, so a renamed member, a
 * changed tag or an optional member that starts to appear shows up as a text difference.
 */
#include "protocol/results/notification_payloads.h"

#include <gtest/gtest.h>

#include "testing/wire_cases.h"

namespace tavolen::protocol {
namespace {

using jsonrpc::Value;
using wire_testing::expect_wire;

// Wrapping a record in AgentEvent selects the event's to_json, and the record's type alone decides
// "kind": AgentRetired{"a"} gives "retired" with no tag passed in. The tag sits at its place in
// name order, not first, so spawned events write agentId and createdAt before it.
TEST(NotificationPayloadsTest, AgentEventsAreTaggedByKind) {
  // Absence and emptiness differ here: an unset tool leaves out "tool", while an empty waiting
  // list is still written as []. A false isError is written too. Neighbouring raw strings join
  // with nothing between them, so a split literal must carry its own comma.
  expect_wire({
      {"spawned root",
       to_json(AgentEvent{
           AgentSpawned{"agent:root", {}, AgentVisibility::kVisible, "Root", "t", {}, 7}}),
       R"({"agentId":"agent:root","createdAt":7,"kind":"spawned","label":"Root","threadId":"t",)"
       R"("visibility":"visible"})"},
      {"spawned child",
       to_json(AgentEvent{
           AgentSpawned{"a", "agent:root", AgentVisibility::kHidden, "L", "t", "tu", 7}}),
       R"({"agentId":"a","createdAt":7,"kind":"spawned","label":"L","parent":"agent:root",)"
       R"("spawnedByToolUseId":"tu","threadId":"t","visibility":"hidden"})"},
      {"done", to_json(AgentEvent{AgentStatusChanged{"a", AgentStatus::kCompleted, {}}}),
       R"({"agentId":"a","kind":"statusChanged","status":"done"})"},
      {"failed", to_json(AgentEvent{AgentStatusChanged{"a", AgentStatus::kFailed, "boom"}}),
       R"({"agentId":"a","detail":"boom","kind":"statusChanged","status":"failed"})"},
      {"no tool", to_json(AgentEvent{AgentCurrentToolChanged{"a", {}}}),
       R"({"agentId":"a","kind":"currentToolChanged"})"},
      {"tool", to_json(AgentEvent{AgentCurrentToolChanged{"a", "shell"}}),
       R"({"agentId":"a","kind":"currentToolChanged","tool":"shell"})"},
      {"awaiting none", to_json(AgentEvent{AgentAwaiting{"a", {}}}),
       R"({"agentId":"a","kind":"awaiting","waitingFor":[]})"},
      {"awaiting", to_json(AgentEvent{AgentAwaiting{"a", {"b", "c"}}}),
       R"({"agentId":"a","kind":"awaiting","waitingFor":["b","c"]})"},
      {"retired", to_json(AgentEvent{AgentRetired{"a"}}), R"({"agentId":"a","kind":"retired"})"},
      {"tool started", to_json(AgentEvent{AgentToolStarted{"a", "u", "n", Value{{"x", 1}}}}),
       R"({"agentId":"a","input":{"x":1},"kind":"toolStarted","name":"n","toolUseId":"u"})"},
      {"tool finished", to_json(AgentEvent{AgentToolFinished{"a", "u", "n", "out", false}}),
       R"({"agentId":"a","content":"out","isError":false,"kind":"toolFinished","name":"n",)"
       R"("toolUseId":"u"})"},
      {"message", to_json(AgentEvent{AgentMessagePosted{"a", "b", "hi", "m1"}}),
       R"({"agentId":"a","body":"hi","kind":"messagePosted","messageId":"m1","to":"b"})"},
      {"event params", to_json(AgentEventParams{AgentRetired{"a"}}),
       R"({"event":{"agentId":"a","kind":"retired"}})"},
      {"stream entry", to_json(StreamEntryParams{StreamEntry{1, 2, "k", "t", {}, {}, {}}}),
       R"({"entry":{"kind":"k","seq":1,"threadId":"t","ts":2}})"},
      {"elicitation",
       to_json(ElicitationRequestedParams{"e1", "Pick", Value{{"type", "object"}}, "files"}),
       R"({"id":"e1","message":"Pick","schema":{"type":"object"},"server":"files"})"},
  });
}

}  // namespace
}  // namespace tavolen::protocol
