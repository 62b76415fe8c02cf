/*
 * Checks records all the way to their JSON text. The table tests build records by position,
 * convert them with to_json and pass the values to expect_wire, which serialises them with
 * write_json and compares the result with a literal. Member order and the choice between a missing
 * member, null and [] are therefore part of what is checked. Snapshot summaries have a test of
 * their own because their to_json returns a value or an error, which has to be unwrapped first.
 */
#include "protocol/results/result_records.h"

#include <gtest/gtest.h>

#include "jsonrpc/json_writer.h"
#include "protocol/results/notification_payloads.h"

namespace tavolen::protocol {
namespace {

using jsonrpc::Value;

// The value is already converted when a case is built, so the to_json calls of a table run before
// its first comparison.
struct WireCase {
  const char* what;
  Value value;
  const char* wire;
};

// Compares text, not structure: the same members in another order, or a space after a colon, would
// fail. Expected literals must therefore be compact, with names in byte order.
void expect_wire(const std::vector<WireCase>& cases) {
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each failing case, told
  // apart by its label.
  for (const auto& c : cases) EXPECT_EQ(jsonrpc::write_json(c.value), c.wire) << c.what;
}

// Names sort byte by byte, which places close neighbours: "summary" comes before the longer
// "summaryTs", and "title" before "topicId" because i is below o. Nested objects follow the same
// rule, so the approval payload built as b, a is expected as {"a":2,"b":1}. A new member goes into
// the literal at its sorted place, whatever its position in the struct.
TEST(ResultRecordsTest, WriteMembersInByteOrderAndLeaveOutAbsentOnes) {
  // The records are aggregates filled in declaration order, with {} for an unset optional or an
  // empty list. Reordering struct fields changes what these lines mean, and two neighbouring
  // strings can swap without a compile error. In the root agent, 2 is the resource count and 5 the
  // creation time. Some cases sit on an edge: turn index 0 and cursor -4 must be written, since an
  // optional holding zero or a negative number is still set.
  expect_wire({
      {"addressed turn", to_json(TurnSendResponse{"u1", "t1", TurnRouting{"addressed", {}, {}}}),
       R"({"routing":{"evidence":[],"kind":"addressed"},"threadId":"t1","turnId":"u1"})"},
      {"routed turn", to_json(TurnRouting{"continue", 1200, {"same topic", "recent"}}),
       R"({"evidence":["same topic","recent"],"gapMs":1200,"kind":"continue"})"},
      {"reroute", to_json(TurnRerouteResponse{}), "{}"},
      {"empty thread list", to_json(ThreadListResponse{}), R"({"threads":[]})"},
      {"thread list",
       to_json(ThreadListResponse{
           {ThreadSummary{"t1", std::nullopt, 1, 2}, ThreadSummary{"t2", "Plans", 3, 4}}, "c2"}),
       R"({"nextCursor":"c2","threads":[{"createdAt":1,"threadId":"t1","updatedAt":2},)"
       R"({"createdAt":3,"threadId":"t2","title":"Plans","updatedAt":4}]})"},
      {"spawn", to_json(AgentSpawnResponse{"agent:a-1", "t", AgentStatus::kRunning, {}}),
       R"({"agentId":"agent:a-1","status":"running","threadId":"t"})"},
      {"cancel", to_json(AgentCancelResponse{3}), R"({"canceled":3})"},
      {"result", to_json(AgentResultResponse{"a", AgentStatus::kCompleted, "ok", "more"}),
       R"({"agentId":"a","detail":"more","status":"done","summary":"ok"})"},
      {"root agent",
       to_json(AgentInfo{"agent:root",
                         {},
                         AgentVisibility::kVisible,
                         AgentStatus::kRunning,
                         "Root",
                         "t",
                         {},
                         2,
                         5}),
       R"({"agentId":"agent:root","createdAt":5,"label":"Root","ownedResourceCount":2,)"
       R"("status":"running","threadId":"t","visibility":"visible"})"},
      {"task list",
       to_json(AgentListResponse{{AgentInfo{"a", "agent:root", AgentVisibility::kHidden,
                                            AgentStatus::kFailed, "L", "t", "fs_read", 0, 1}},
                                 7}),
       R"({"agents":[{"agentId":"a","createdAt":1,"currentTool":"fs_read","label":"L",)"
       R"("ownedResourceCount":0,"parent":"agent:root","status":"failed","threadId":"t",)"
       R"("visibility":"hidden"}],"total":7})"},
      {"agent list", to_json(AgentListResponse{{}, std::nullopt}), R"({"agents":[]})"},
      {"task without card", to_json(TasksGetResponse{"a", "k", {}, {}}),
       R"({"agentId":"a","taskKey":"k"})"},
      {"task with card",
       to_json(TasksGetResponse{"a", "k", TaskCard{"Do", {}, "r.md"}, TaskArtifact{"r.md", "x"}}),
       R"({"agentId":"a","artifact":{"content":"x","fileName":"r.md"},)"
       R"("card":{"reviewArtifact":"r.md","taskTitle":"Do"},"taskKey":"k"})"},
      {"card goals", to_json(TaskCard{"Do", {"g1"}, {}}), R"({"goals":["g1"],"taskTitle":"Do"})"},
      {"bare entries",
       to_json(StreamEntriesResponse{{StreamEntry{1, 2, "assistant_turn", "t", {}, {}, {}}}, {}}),
       R"({"entries":[{"kind":"assistant_turn","seq":1,"threadId":"t","ts":2}]})"},
      {"full entry", to_json(StreamEntry{1, 2, "k", "t", 0, "text", "T"}),
       R"({"content":"text","kind":"k","seq":1,"threadId":"t","threadTitle":"T","ts":2,"turnIndex":0})"},
      {"paged entries", to_json(StreamEntriesResponse{{}, -4}),
       R"({"entries":[],"nextBeforeSeq":-4})"},
      {"search hit", to_json(MessageSearchHit{"t", 2, "user", "s", 9, {}}),
       R"({"createdAt":9,"role":"user","snippet":"s","threadId":"t","turnIndex":2})"},
      {"recall none", to_json(RecallQueryResponse{"none", {}, {}, {}, {}, {}, {}, {}, {}}),
       R"({"kind":"none"})"},
      {"recall none with hits",
       to_json(RecallQueryResponse{"none",
                                   {},
                                   {},
                                   {},
                                   {},
                                   {},
                                   {},
                                   {},
                                   {MessageSearchHit{"t", 0, "assistant", "x", 1, "T"}}}),
       R"({"fallbackHits":[{"createdAt":1,"role":"assistant","snippet":"x","threadId":"t",)"
       R"("threadTitle":"T","turnIndex":0}],"kind":"none"})"},
      {"recall answer",
       to_json(RecallQueryResponse{"answer",
                                   4,
                                   "Trip",
                                   "s",
                                   10,
                                   11,
                                   {RecallFact{1, "decision", "fly", 3, true}},
                                   {RecallSource{3, "sn", {}, 8}},
                                   {}}),
       R"({"facts":[{"evidenceSeq":3,"id":1,"kind":"decision","text":"fly","userEdited":true}],)"
       R"("kind":"answer","lastActiveTs":11,"sources":[{"seq":3,"snippet":"sn","ts":8}],)"
       R"("summary":"s","summaryTs":10,"title":"Trip","topicId":4})"},
      {"profile", to_json(PermissionProfileSummary{":workspace", "onRequest", true, false}),
       R"({"approval":"onRequest","id":":workspace","network":false,"writable":true})"},
      {"pending approval",
       to_json(ApprovalItem{1, "skill", Value{{"b", 1}, {"a", 2}}, nullptr, 5, "pending", {}, {}}),
       R"({"created_at":5,"decision":null,"decision_at":null,"evidence":null,"id":1,)"
       R"("kind":"skill","payload":{"a":2,"b":1},"status":"pending"})"},
      {"decided approval",
       to_json(ApprovalItem{2, "k", Value::array(), Value{{"x", true}}, 5, "done", "approve", 6}),
       R"({"created_at":5,"decision":"approve","decision_at":6,"evidence":{"x":true},"id":2,)"
       R"("kind":"k","payload":[],"status":"done"})"},
      {"candidate without time", to_json(PromoteCandidate{"a/b", CandidateKind::kDir, 0, {}}),
       R"({"kind":"dir","modifiedAt":null,"path":"a/b","size":0})"},
      {"candidate", to_json(PromoteCandidate{"n.md", CandidateKind::kFile, 12, 99}),
       R"({"kind":"file","modifiedAt":99,"path":"n.md","size":12})"},
      {"no ownership", to_json(ResourceOwnershipSnapshot{}), R"({"resources":[]})"},
      {"ownership",
       to_json(ResourceOwnershipSnapshot{
           {OwnershipRecord{"terminal/1", "agent:root", "agent:root/terminal"}}}),
       R"({"resources":[{"group":"agent:root/terminal","owner":"agent:root",)"
       R"("resourceId":"terminal/1"}]})"},
      {"space origin", to_json(SpaceOrigin::kImportedInPlace), R"("imported_in_place")"},
  });
}

// Each item is wrapped in RolloutItemValue so that the variant's to_json picks the tag. "type"
// comes last in these items because the other names sort below it, even "tool_use_id", as o is
// below y.
TEST(ResultRecordsTest, TranscriptItemsCarryTheirTagInNameOrder) {
  // A null model request body stays as "body":null, and a missing system prompt is also null
  // instead of being left out. The mixed list shows that items keep their order in the vector,
  // each with its own tag, even though user, assistant and reasoning items hold the same single
  // field.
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

// Covers both outcomes of the range check: a time within 64 bits becomes a plain JSON number, and
// the first time beyond them gives an error.
TEST(ResultRecordsTest, SnapshotTimesBeyondSixtyFourBitsFailToConvert) {
  auto fits = to_json(SnapshotSummary{3, 1700000000000, "patch"});
  // Stops the test on failure, because dereferencing an expected that holds an error is undefined
  // behaviour.
  ASSERT_TRUE(fits.has_value());
  EXPECT_EQ(jsonrpc::write_json(*fits),
            R"({"created_at_ms":1700000000000,"reason":"patch","version":3})");
  // The 1 is widened before the shift, as shifting an int by 64 is undefined. The result,
  // 18446744073709551616, is one above the largest 64-bit value and so the smallest time refused.
  const unsigned __int128 too_late = static_cast<unsigned __int128>(1) << 64;
  auto refused = to_json(SnapshotSummary{3, too_late, "patch"});
  // Reading error() is allowed only when there is no value, so this check must end the test as
  // well.
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().own_text(), "number out of range");
}

// The "kind" tag follows from the type wrapped in AgentEvent, and the event's other members sit
// beside it in the same object. AgentEventParams then puts that whole object under "event".
TEST(NotificationPayloadsTest, AgentEventsAreTaggedByKind) {
  // The two spawned cases are a pair: the root leaves out "parent" and "spawnedByToolUseId", the
  // child writes both. Status text need not follow the enumerator's name, as kCompleted becomes
  // "done". The elicitation's schema is nested as an object, not as quoted text.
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
