/*
 * Checks that set, empty and absent names are told apart and that case matters in a name.
 */
#include "testing/fixed_env.h"

#include <gtest/gtest.h>

namespace tavolen::testing {
namespace {

TEST(FixedEnvTest, HoldsExactlyTheGivenVariables) {
  const auto env = fixed_env({{"HOME", "/h"}, {"EMPTY", ""}});
  EXPECT_EQ(env("HOME"), std::optional<std::string>("/h"));
  // A variable set to nothing still counts as set.
  EXPECT_EQ(env("EMPTY"), std::optional<std::string>(""));
  EXPECT_EQ(env("PATH"), std::nullopt);
  EXPECT_EQ(env("home"), std::nullopt);
  EXPECT_EQ(fixed_env({})("HOME"), std::nullopt);
}

}  // namespace
}  // namespace tavolen::testing
