/*
 * Compares stream results with their exact JSON text, from bare entries to a full one.
 */
#include "protocol/threads/stream_results.h"

#include <gtest/gtest.h>

#include "testing/wire_cases.h"

namespace tavolen::protocol {
namespace {

using jsonrpc::Value;
using wire_testing::expect_wire;

// The full entry has turn index 0, which must appear because it is set. The last case has no
// entries but a negative next sequence number, and both members must be written.
TEST(StreamResultsTest, WriteMembersInByteOrderAndLeaveOutAbsentOnes) {
  expect_wire({
      {"bare entries",
       to_json(StreamEntriesResponse{{StreamEntry{1, 2, "assistant_turn", "t", {}, {}, {}}}, {}}),
       R"({"entries":[{"kind":"assistant_turn","seq":1,"threadId":"t","ts":2}]})"},
      {"full entry", to_json(StreamEntry{1, 2, "k", "t", 0, "text", "T"}),
       R"({"content":"text","kind":"k","seq":1,"threadId":"t","threadTitle":"T","ts":2,"turnIndex":0})"},
      {"paged entries", to_json(StreamEntriesResponse{{}, -4}),
       R"({"entries":[],"nextBeforeSeq":-4})"},
  });
}

}  // namespace
}  // namespace tavolen::protocol
