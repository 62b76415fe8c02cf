/*
 * Pins the exact text of run prompts, blank lines included, and the point at which a summary is
 * cut.
 */
#include "core/workflows/run_prompt.h"

#include <gtest/gtest.h>

#include <string>

namespace tavolen::core::workflows {
namespace {

std::string repeated(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

TEST(RunPromptTest, RendersTheTitleDescriptionAndTrimmedSteps) {
  Workflow workflow;
  workflow.slug = "digest";
  workflow.meta = {"Daily digest", "Summarise the inbox."};
  workflow.body = "\n\n  1. Read mail\n2. Write summary\n\n\n";
  EXPECT_EQ(render_run_prompt(workflow),
            "Run the scheduled workflow \"Daily digest\".\n\nSummarise the inbox.\n\nSteps:\n"
            "1. Read mail\n2. Write summary");
  // With an empty name the slug becomes the title, and without a description its paragraph goes
  // too.
  workflow.meta = {"", std::nullopt};
  EXPECT_EQ(render_run_prompt(workflow),
            "Run the scheduled workflow \"digest\".\n\nSteps:\n1. Read mail\n2. Write summary");
  // A description that is present but empty adds its own two line breaks to the two after the
  // title, hence four in a row.
  workflow.meta = {"N", ""};
  workflow.body = "";
  EXPECT_EQ(render_run_prompt(workflow), "Run the scheduled workflow \"N\".\n\n\n\nSteps:\n");
}

TEST(RunPromptTest, BoundsTheSummaryTo700Characters) {
  // In UTF-8 these characters take two and three bytes: 350 * 2 + 350 * 3 = 1750 bytes but 700
  // characters, so a limit counted in bytes would fail here.
  const std::string seven_hundred = repeated("\u00e9", 350) + repeated("\u2603", 350);
  const struct {
    std::string summary;
    std::string bounded;
  } cases[] = {
      {seven_hundred, seven_hundred},
      {" \n" + seven_hundred + "\u3000\t", seven_hundred},
      {seven_hundred + "x", seven_hundred + "\u2026"},
      {repeated("a", 1000), repeated("a", 700) + "\u2026"},
      {"  a  ", "a"},
      {" \n\t\u00a0", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    // A failure shows the summary's size in bytes, which is enough to tell the long cases apart.
    EXPECT_EQ(bounded_summary(c.summary), c.bounded) << c.summary.size();
  }
}

}  // namespace
}  // namespace tavolen::core::workflows
