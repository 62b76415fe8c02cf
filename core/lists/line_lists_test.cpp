/*
 * Compares each builder's output with the exact expected lines, including empty input, items
 * without a line and paths outside the root.
 */
#include "core/lists/line_lists.h"

#include <gtest/gtest.h>

namespace tavolen::core::lists {
namespace {

using Lines = std::vector<std::string>;

TEST(LineListsTest, EachItemBecomesOneLine) {
  EXPECT_EQ(collect_goal_checklist_lines({"ship", "test"}), (Lines{"- [ ] ship", "- [ ] test"}));
  EXPECT_EQ(collect_bullet_lines({"a"}), Lines{"- a"});
  EXPECT_EQ(collect_actor_message_lines({{"agent:a", "done"}}), Lines{"- from agent:a: done"});
  EXPECT_EQ(collect_widget_catalog_lines({{"chart", "A chart"}}), Lines{"- chart: A chart"});
  EXPECT_EQ(collect_bullet_lines({}), Lines{});
}

TEST(LineListsTest, RenderedLinesSkipItemsWithoutALine) {
  const std::vector<int> items = {1, 2, 3};
  EXPECT_EQ(collect_rendered_lines(items,
                                   [](int i) -> std::optional<std::string> {
                                     // Item 2 gets no line, so three items give two lines and the
                                     // others keep their order.
                                     if (i == 2) return std::nullopt;
                                     return "item " + std::to_string(i);
                                   }),
            (Lines{"item 1", "item 3"}));
}

TEST(LineListsTest, ExternalBlocksWrapEachProvidersText) {
  // Counts the calls, to show that a provider without a text is still asked.
  int asked = 0;
  const std::vector<ExternalContextProvider> providers = {
      {"calendar",
       [&]() -> std::optional<std::string> {
         ++asked;
         return "9:00 standup";
       }},
      {"empty",
       [&]() -> std::optional<std::string> {
         ++asked;
         return std::nullopt;
       }},
      {"mail",
       [&]() -> std::optional<std::string> {
         ++asked;
         return "";
       }},
  };
  // The provider without a text leaves no trace, while the one with an empty text still gets its
  // tags around an empty line.
  EXPECT_EQ(collect_external_blocks(providers),
            (Lines{"\n<external_calendar>\n9:00 standup\n</external_calendar>",
                   "\n<external_mail>\n\n</external_mail>"}));
  EXPECT_EQ(asked, 3);
}

TEST(LineListsTest, DisplayPathsStripTheDisplayRoot) {
  const auto state = workspace::WorkspaceState::global("/v");
  // With the root "/v", the first path loses its "/v/" prefix, the root itself becomes an empty
  // string, and a path outside the root stays whole.
  EXPECT_EQ(collect_display_paths(state, {"/v/a/b.md", "/v", "/elsewhere/x"}),
            (Lines{"a/b.md", "", "/elsewhere/x"}));
}

}  // namespace
}  // namespace tavolen::core::lists
