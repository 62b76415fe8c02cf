/*
 * Checks the composed prompt for its shape, for phrases it must keep, and for the filled-in
 * overview file name.
 */
#include "app/shell/system_prompt.h"

#include <gtest/gtest.h>

#include <string>

namespace tavolen::app {
namespace {

TEST(SystemPromptTest, SixParagraphsWithTheirKeySentences) {
  const std::string prompt(default_system_prompt());
  // Counting starts at one because separators stand between paragraphs: five blank lines make six
  // paragraphs.
  std::size_t paragraphs = 1;
  for (auto at = prompt.find("\n\n"); at != std::string::npos; at = prompt.find("\n\n", at + 2)) {
    ++paragraphs;
  }
  EXPECT_EQ(paragraphs, 6u);
  EXPECT_TRUE(prompt.starts_with("You are Tavolen"));
  for (const char* sentence :
       {"Lead with the answer, decision, or outcome.", "Never send a wall of text",
        "Spaces are explicit-only", "ONE effort = ONE project",
        "Never invent file paths, version numbers, ids, or tool results.",
        "Stay out of the user's way", "promote_artifact", "mutate_space", "create_project",
        "archive_project", "mutate_workflow", "`landedIn`", "`redirected`", "`root`",
        "the overview.md at its root", ".tavolen/tasks/.archive/"}) {
    SCOPED_TRACE(sentence);
    EXPECT_NE(prompt.find(sentence), std::string::npos);
  }
  // A brace left over would mean that a placeholder was misspelt or not replaced.
  EXPECT_EQ(prompt.find('{'), std::string::npos);
}

}  // namespace
}  // namespace tavolen::app
