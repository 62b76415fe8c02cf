/*
 * Compares settings results with their exact JSON text, so a renamed member or a changed order
 * fails.
 */
#include "protocol/settings/settings_results.h"

#include <gtest/gtest.h>

#include "testing/wire_cases.h"

namespace tavolen::protocol {
namespace {

using jsonrpc::Value;
using wire_testing::expect_wire;

// Sorting reaches nested objects, where `contrast` comes before `name`, but a list keeps its
// order: b stays ahead of a. A setting never stored still writes its null value.
TEST(SettingsResultsTest, WriteMembersInByteOrderAndLeaveOutAbsentOnes) {
  expect_wire({
      {"profile", to_json(PermissionProfileSummary{":workspace", "onRequest", true, false}),
       R"({"approval":"onRequest","id":":workspace","network":false,"writable":true})"},
      {"setting", to_json(ConfigGetResponse{"theme", Value{{"name", "dark"}, {"contrast", 2}}}),
       R"({"key":"theme","value":{"contrast":2,"name":"dark"}})"},
      {"setting never stored", to_json(ConfigGetResponse{"onboarding_done", nullptr}),
       R"({"key":"onboarding_done","value":null})"},
      {"setting held as a list", to_json(ConfigGetResponse{"k", Value::array({"b", "a"})}),
       R"({"key":"k","value":["b","a"]})"},
  });
}

}  // namespace
}  // namespace tavolen::protocol
