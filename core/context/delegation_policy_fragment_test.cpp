/*
 * Checks the assembled delegation policy text at its two extremes: the agent wording with no
 * optional paragraph, and the root wording with all of them. The first compares the whole text, so
 * any edit to the agent paragraphs shows up here. The second splits the text into lines and checks
 * each paragraph by its place, which works because no paragraph contains a line break.
 */
#include "core/context/delegation_policy_fragment.h"

#include <gtest/gtest.h>

#include "core/context/delegation_texts.h"

namespace tavolen::core::context {
namespace {

// An absent body turns into a marker text, so the comparisons fail with a readable message instead
// of an exception.
std::string body(const DelegationPolicy& policy) {
  return DelegationPolicyFragment(policy).body().value_or("<absent>");
}

TEST(DelegationPolicyFragment, AgentSelectionBaseParagraphsOnly) {
  DelegationPolicy policy;
  // The review paragraph is on by default and would otherwise follow the five base paragraphs.
  policy.review_before_run = false;
  // The limits 4 and 3 in this text are the defaults of the policy struct, so changing a default
  // breaks this test as well.
  const std::string expected =
      "agent-selection policy — when a piece of work is self-contained enough to hand off, pick "
      "the right executor rather than always doing it yourself:\n"
      "- a focused SUB-AGENT (`spawn_agent`) for a standalone side-quest — research, reading a "
      "long doc, a multi-step subtask. Spawns run ASYNCHRONOUSLY: each returns at once with the "
      "child running, so fan out as many as you need (up to 4 live, tree depth 3). When a child "
      "finishes you AUTOMATICALLY get a follow-up turn with its result to react to — use "
      "`await_agents` only to WAIT for / check on them.\n"
      "- the embedded BROWSER for anything on the web (a page, a web app, a design tool).\n"
      "- an external CLI coding agent (codex / claude) is the preferred executor for substantial "
      "coding WHEN AVAILABLE. That delegate is not wired up yet, so until it lands, route coding "
      "to a `builder` sub-agent or implement it inline — do not call a CLI tool that does not "
      "exist.\n"
      "- INLINE (do it yourself) for small, tightly-coupled steps where handing off costs more "
      "than it saves.";
  EXPECT_TRUE(body(policy) == expected) << body(policy);
}

TEST(DelegationPolicyFragment, RootWithEveryOption) {
  DelegationPolicy policy;
  policy.is_root = true;
  // Both limits differ from the defaults and from each other, so swapped or ignored values would
  // be noticed.
  policy.max_concurrency = 7;
  policy.max_depth = 2;
  policy.preferred_executors = {"researcher", "builder"};
  policy.preferred_cli = "codex";
  policy.prefer_cli = true;
  policy.review_before_run = true;
  const std::string text = body(policy);
  const auto lines = [&] {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (true) {
      const auto at = text.find('\n', from);
      // On the last line at is npos and the length is far too large; substr cuts it to what is
      // left.
      out.push_back(text.substr(from, at - from));
      if (at == std::string::npos) return out;
      from = at + 1;
    }
  }();
  // Four root paragraphs, then one each for the executors, the preferred CLI, the CLI preference
  // and the review.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_TRUE(lines[0].starts_with("delegation-first policy — you are the user's single"));
  EXPECT_NE(lines[1].find("(up to 7 live, tree depth 2)"), std::string::npos) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("- inline work is reserved for:"));
  EXPECT_TRUE(lines[3].starts_with("- the user's VISIBLE browser tab"));
  EXPECT_EQ(lines[4],
            "Your flavor's preferred executors, best first: researcher, builder. This is a ranked "
            "preference, not a restriction — the default to reach for, but use whatever executor "
            "actually fits the task.");
  EXPECT_EQ(lines[5], "When a CLI coding agent is available, prefer `codex`.");
  EXPECT_EQ(lines[6],
            "For coding work, prefer a CLI coding agent over an in-app sub-agent when both are "
            "available.");
  EXPECT_TRUE(lines[7].starts_with("REVIEW-BEFORE-RUN: when you proactively take ASYNC work"));
  EXPECT_NE(lines[7].find("Goal contract: Write 3-5 precise goals."), std::string::npos);
  // The searched text runs from the end of the goal contract into the review paragraph, so it
  // proves that the template goes on after the inserted value.
  EXPECT_NE(lines[7].find("such as Research competitors, Improve the draft, or Finalize "
                          "content. For example, say \"Let me help"),
            std::string::npos);
  // These braces have text between them, so they are no placeholder and must come through
  // unchanged.
  EXPECT_NE(lines[7].find("(you get `{status:\"skipped\"}` and just continue)"), std::string::npos);
  EXPECT_EQ(lines[7].find("{}"), std::string::npos);
}

}  // namespace
}  // namespace tavolen::core::context
