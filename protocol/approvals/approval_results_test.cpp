/*
 * Pins the exact wire text of ApprovalItem through its to_json, using one approval still pending
 * and one decided. The payload built as b then a is expected as a then b, and an unset decision,
 * decision_at or evidence is expected as null.
 */
#include "protocol/approvals/approval_results.h"

#include <gtest/gtest.h>

#include "testing/wire_cases.h"

namespace tavolen::protocol {
namespace {

using jsonrpc::Value;
using wire_testing::expect_wire;

TEST(ApprovalResultsTest, WriteMembersInByteOrderAndLeaveOutAbsentOnes) {
  expect_wire({
      {"pending approval",
       to_json(ApprovalItem{1, "skill", Value{{"b", 1}, {"a", 2}}, nullptr, 5, "pending", {}, {}}),
       R"({"created_at":5,"decision":null,"decision_at":null,"evidence":null,"id":1,)"
       R"("kind":"skill","payload":{"a":2,"b":1},"status":"pending"})"},
      {"decided approval",
       to_json(ApprovalItem{2, "k", Value::array(), Value{{"x", true}}, 5, "done", "approve", 6}),
       R"({"created_at":5,"decision":"approve","decision_at":6,"evidence":{"x":true},"id":2,)"
       R"("kind":"k","payload":[],"status":"done"})"},
  });
}

}  // namespace
}  // namespace tavolen::protocol
