/*
 * Compares written place results with their exact wire text; each row holds a label, the value and
 * the expected JSON.
 */
#include "protocol/places/place_results.h"

#include <gtest/gtest.h>

#include "testing/wire_cases.h"

namespace tavolen::protocol {
namespace {

using jsonrpc::Value;
using wire_testing::expect_wire;

TEST(PlaceResultsTest, WriteMembersInByteOrderAndLeaveOutAbsentOnes) {
  expect_wire({
      {"candidate without time", to_json(PromoteCandidate{"a/b", CandidateKind::kDir, 0, {}}),
       R"({"kind":"dir","modifiedAt":null,"path":"a/b","size":0})"},
      {"candidate", to_json(PromoteCandidate{"n.md", CandidateKind::kFile, 12, 99}),
       R"({"kind":"file","modifiedAt":99,"path":"n.md","size":12})"},
      {"space origin", to_json(SpaceOrigin::kImportedInPlace), R"("imported_in_place")"},
  });
}

}  // namespace
}  // namespace tavolen::protocol
