/*
 * Checks that a context takes over its settings and the process's working directory, and that a
 * removed directory gives an empty path.
 */
#include "core/session/turn_context.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/temp_dir.h"

namespace tavolen::core::session {
namespace {

TEST(TurnContext, CopiesTheSettingsAndTakesTheWorkingDirectory) {
  const TurnContext context = TurnContext::from_settings(
      {"claude-sonnet", kDefaultEffort, std::nullopt, kDefaultMaxOutputTokens});
  EXPECT_EQ(context.model, "claude-sonnet");
  EXPECT_EQ(context.effort, "high");
  EXPECT_EQ(context.thinking_budget, std::nullopt);
  EXPECT_EQ(context.max_output_tokens, 32000u);
  EXPECT_EQ(context.cwd, std::filesystem::current_path());
  EXPECT_EQ(context.base_instructions, std::nullopt);
  EXPECT_EQ(TurnContext::from_settings({"m", "low", 512u, 1}).thinking_budget, 512u);
}

TEST(TurnContext, AnUnreadableWorkingDirectoryGivesTheEmptyPath) {
  // Saved first because chdir acts on the whole process, and later tests need a directory that
  // exists.
  const auto home = std::filesystem::current_path();
  TurnContext context;
  {
    tavolen::testing::TempDir gone;
    ASSERT_EQ(::chdir(gone.path().c_str()), 0);
  }  // the directory is removed while it is the working directory
  // Must run before the chdir back: from_settings reads the directory when called, and would
  // otherwise find the valid one.
  context = TurnContext::from_settings({"m", "high", std::nullopt, 1});
  ASSERT_EQ(::chdir(home.c_str()), 0);
  EXPECT_TRUE(context.cwd.empty());
}

}  // namespace
}  // namespace tavolen::core::session
