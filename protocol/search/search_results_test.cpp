/*
 * Checks the exact text of one search hit.
 */
#include "protocol/search/search_results.h"

#include <gtest/gtest.h>

#include "testing/wire_cases.h"

namespace tavolen::protocol {
namespace {

using jsonrpc::Value;
using wire_testing::expect_wire;

// The last field, the thread title, is empty here, so the expected text has no threadTitle member.
TEST(SearchResultsTest, WriteMembersInByteOrderAndLeaveOutAbsentOnes) {
  expect_wire({
      {"search hit", to_json(MessageSearchHit{"t", 2, "user", "s", 9, {}}),
       R"({"createdAt":9,"role":"user","snippet":"s","threadId":"t","turnIndex":2})"},
  });
}

}  // namespace
}  // namespace tavolen::protocol
