/*
 * Compares the turn results with their exact JSON text.
 */
#include "protocol/threads/turn_results.h"

#include <gtest/gtest.h>

#include "testing/wire_cases.h"

namespace tavolen::protocol {
namespace {

using jsonrpc::Value;
using wire_testing::expect_wire;

TEST(TurnResultsTest, WriteMembersInByteOrderAndLeaveOutAbsentOnes) {
  // The addressed turn has no gap, so "gapMs" is missing while "evidence" stays as []. The routed
  // one writes both, with 1200 as a plain number.
  expect_wire({
      {"addressed turn", to_json(TurnSendResponse{"u1", "t1", TurnRouting{"addressed", {}, {}}}),
       R"({"routing":{"evidence":[],"kind":"addressed"},"threadId":"t1","turnId":"u1"})"},
      {"routed turn", to_json(TurnRouting{"continue", 1200, {"same topic", "recent"}}),
       R"({"evidence":["same topic","recent"],"gapMs":1200,"kind":"continue"})"},
      {"reroute", to_json(TurnRerouteResponse{}), "{}"},
  });
}

}  // namespace
}  // namespace tavolen::protocol
