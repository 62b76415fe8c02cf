/*
 * Checks both ends of a known fixture, so that a cut-off read would show, and the failure raised
 * for an absent one.
 */
#include "testing/fixtures.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace tavolen::testing {
namespace {

TEST(Fixtures, ReadsAFixtureWholeAndFailsOnAMissingOne) {
  const std::string profile = read_fixture("templates/profile.md");
  EXPECT_TRUE(profile.starts_with("---\ntype: profile\n"));
  EXPECT_TRUE(profile.ends_with("in every prompt.\n"));
  // The macro catches the expected failure, which therefore does not fail this test.
  EXPECT_NONFATAL_FAILURE(read_fixture("templates/no-such-fixture.md"), "cannot read the fixture");
}

}  // namespace
}  // namespace tavolen::testing
