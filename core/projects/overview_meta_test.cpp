/*
 * Checks OverviewMeta::from_yaml against two tables of frontmatter text: one pairs accepted text
 * with the goal it must give, the other pairs rejected text with the exact error message.
 */
#include "core/projects/overview_meta.h"

#include <gtest/gtest.h>

namespace tavolen::core::projects {
namespace {

// An empty value or ~ is null and gives no goal, while '' is an empty string and is kept. The
// number 2024 comes back as text.
TEST(OverviewMetaTest, ReadsTheGoalUnderEitherKey) {
  const struct {
    const char* frontmatter;
    std::optional<std::string> goal;
  } cases[] = {
      {"goal: Ship it", "Ship it"},
      {"description: Ship it\ntitle: Launch\nextra: {a: [1, 2]}", "Ship it"},
      {"title: Launch", std::nullopt},
      {"goal: ~", std::nullopt},
      {"goal:", std::nullopt},
      {"goal: ''", ""},
      {"goal: 2024", "2024"},
      {"{}", std::nullopt},
      {"---\n", std::nullopt},
      {"--- !!null\n", std::nullopt},
      {"null: x\ngoal: g", "g"},
  };
  for (const auto& c : cases) {
    const auto meta = OverviewMeta::from_yaml(c.frontmatter);
    // ASSERT rather than EXPECT, because the next line reads the value, which a failed result does
    // not have.
    ASSERT_TRUE(meta.has_value()) << c.frontmatter << ": " << meta.error().to_string();
    EXPECT_EQ(meta->goal, c.goal) << c.frontmatter;
  }
}

// Both keys fill one field, so "goal" followed by "description" is a duplicate, reported under the
// name `goal`.
TEST(OverviewMetaTest, RejectsWhatIsNotOneMappingWithOneGoal) {
  const struct {
    const char* frontmatter;
    const char* message;
  } cases[] = {
      {"", "end of stream: the text holds no YAML document"},
      {"# only a comment\n\n", "end of stream: the text holds no YAML document"},
      {"goal: a\ndescription: b", "duplicate field `goal`"},
      {"- a\n- b", "invalid type: sequence, expected a mapping"},
      {"goal: [a]", "invalid type: sequence, expected a string"},
      {"~", "invalid type: null, expected a mapping"},
      {"&root NULL", "invalid type: null, expected a mapping"},
      {"a: 1\n---\nb: 2", "the text holds more than one YAML document"},
  };
  for (const auto& c : cases) {
    const auto meta = OverviewMeta::from_yaml(c.frontmatter);
    ASSERT_FALSE(meta.has_value()) << c.frontmatter;
    EXPECT_EQ(meta.error().message, c.message) << c.frontmatter;
  }
}

}  // namespace
}  // namespace tavolen::core::projects
