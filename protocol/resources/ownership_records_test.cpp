/*
 * Checks the exact wire text of ownership snapshots, with and without records.
 */
#include "protocol/resources/ownership_records.h"

#include <gtest/gtest.h>

#include "testing/wire_cases.h"

namespace tavolen::protocol {
namespace {

using jsonrpc::Value;
using wire_testing::expect_wire;

TEST(OwnershipRecordsTest, WriteMembersInByteOrderAndLeaveOutAbsentOnes) {
  expect_wire({
      {"no ownership", to_json(ResourceOwnershipSnapshot{}), R"({"resources":[]})"},
      {"ownership",
       to_json(ResourceOwnershipSnapshot{
           {OwnershipRecord{"terminal/1", "agent:root", "agent:root/terminal"}}}),
       R"({"resources":[{"group":"agent:root/terminal","owner":"agent:root",)"
       R"("resourceId":"terminal/1"}]})"},
  });
}

}  // namespace
}  // namespace tavolen::protocol
