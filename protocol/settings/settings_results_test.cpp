#include "protocol/settings/settings_results.h"

#include <gtest/gtest.h>

#include "testing/wire_cases.h"

namespace tavolen::protocol {
namespace {

using jsonrpc::Value;
using wire_testing::expect_wire;

TEST(SettingsResultsTest, WriteMembersInByteOrderAndLeaveOutAbsentOnes) {
  expect_wire({
      {"profile", to_json(PermissionProfileSummary{":workspace", "onRequest", true, false}),
       R"({"approval":"onRequest","id":":workspace","network":false,"writable":true})"},
  });
}

}  // namespace
}  // namespace tavolen::protocol
