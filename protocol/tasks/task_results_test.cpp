/*
 * Compares task results with their exact JSON text, both bare and with nested records.
 */
#include "protocol/tasks/task_results.h"

#include <gtest/gtest.h>

#include "testing/wire_cases.h"

namespace tavolen::protocol {
namespace {

using jsonrpc::Value;
using wire_testing::expect_wire;

// The card in the second case has empty goals and writes no `goals` member, while the last case
// has one goal and writes it as an array. An empty optional leaves no null behind.
TEST(TaskResultsTest, WriteMembersInByteOrderAndLeaveOutAbsentOnes) {
  expect_wire({
      {"task without card", to_json(TasksGetResponse{"a", "k", {}, {}}),
       R"({"agentId":"a","taskKey":"k"})"},
      {"task with card",
       to_json(TasksGetResponse{"a", "k", TaskCard{"Do", {}, "r.md"}, TaskArtifact{"r.md", "x"}}),
       R"({"agentId":"a","artifact":{"content":"x","fileName":"r.md"},)"
       R"("card":{"reviewArtifact":"r.md","taskTitle":"Do"},"taskKey":"k"})"},
      {"card goals", to_json(TaskCard{"Do", {"g1"}, {}}), R"({"goals":["g1"],"taskTitle":"Do"})"},
  });
}

}  // namespace
}  // namespace tavolen::protocol
