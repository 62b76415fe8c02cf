#include "core/vault/templates.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <regex>

#include "core/markdown.h"

namespace tavolen::core::vault {
namespace {

// The document with its time stamps replaced by "STAMP", so that whole texts
// can be compared.
std::string without_stamps(const std::string& text) {
  static const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
  return std::regex_replace(text, stamp, "STAMP");
}

// The frontmatter keys in order and their values read back by a YAML reader.
std::vector<std::pair<std::string, std::string>> frontmatter_of(const std::string& document) {
  const auto split = markdown::split_frontmatter(document);
  EXPECT_TRUE(split.frontmatter.has_value());
  std::vector<std::pair<std::string, std::string>> entries;
  const YAML::Node mapping = YAML::Load(split.frontmatter.value_or(""));
  for (const auto& entry : mapping) {
    EXPECT_TRUE(entry.second.IsScalar()) << entry.first.Scalar();
    entries.emplace_back(entry.first.Scalar(), entry.second.Scalar());
  }
  return entries;
}

TEST(IsoTimestampTest, HasSecondsAndAZuluSuffix) {
  EXPECT_TRUE(std::regex_match(iso_timestamp(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
}

TEST(ScaffoldFrontmatterTest, WritesTheFiveKeysInOrder) {
  EXPECT_EQ(scaffold_frontmatter("space", "Garden", "Veg beds", "2026-01-31T09:05:00Z"),
            "---\n"
            "type: space\n"
            "title: Garden\n"
            "description: Veg beds\n"
            "created_at: 2026-01-31T09:05:00Z\n"
            "updated_at: 2026-01-31T09:05:00Z\n"
            "---\n\n");
}

// Titles and descriptions that a careless writer would corrupt or turn into
// other types or extra keys.
class FrontmatterRoundTripTest : public ::testing::TestWithParam<std::string> {};

TEST_P(FrontmatterRoundTripTest, ReaderGetsTheSameTextBack) {
  const std::string& value = GetParam();
  const std::string block = scaffold_frontmatter("space", value, value, "2026-01-31T09:05:00Z");
  const YAML::Node mapping = YAML::Load(*markdown::split_frontmatter(block + "body").frontmatter);

  ASSERT_TRUE(mapping.IsMap());
  EXPECT_EQ(mapping.size(), 5u);
  for (const char* key : {"title", "description"}) {
    ASSERT_TRUE(mapping[key].IsScalar()) << key;
    // A plain scalar ("?") must not be one a core-schema reader turns into
    // something else; quoted scalars ("!") are always text.
    if (mapping[key].Tag() == "?") {
      EXPECT_FALSE(std::regex_match(value, std::regex(R"(true|false|null|~|[-+]?[0-9.]+)")));
    }
    EXPECT_EQ(mapping[key].Scalar(), value) << key;
  }
}

INSTANTIATE_TEST_SUITE_P(AwkwardTexts, FrontmatterRoundTripTest,
                         ::testing::Values("true", "False", "yes", "off", "null", "~", "", "123",
                                           "-7", "1.5", ".inf", "0x1F", "1_000", "12:30", "a: b",
                                           "key: value\nother: x", "# not a comment", "x #y",
                                           "'single'", "\"double\"", "line1\nline2\n", "- item",
                                           "[1, 2]", "{a: 1}", "  leading", "trailing  ",
                                           "tab\there", "é — ✓", "&anchor", "*alias", "!tag",
                                           "%directive", "@at", "`tick`", "---", "...", "a\n---\nb",
                                           "? key", "{"));

TEST(TemplatesTest, DefaultProfileText) {
  EXPECT_EQ(without_stamps(profile_md()),
            "---\n"
            "type: profile\n"
            "title: User profile\n"
            "description: Core identity and preferences\n"
            "created_at: STAMP\n"
            "updated_at: STAMP\n"
            "---\n"
            "\n"
            "## Identity\n"
            "\n"
            "**Name:**\n"
            "\n"
            "**Role:**\n"
            "\n"
            "**Background:**\n"
            "\n"
            "## Preferences\n"
            "\n"
            "Communication style, response format, tone (e.g. concise, peer-like, direct).\n"
            "\n"
            "## Pinned context\n"
            "\n"
            "Timezone, primary tools, active goals, key relationships \u2014 anything that should "
            "be in every prompt.\n");
}

TEST(TemplatesTest, ProfileFromBodyKeepsTheBodyUnchanged) {
  const std::string document = profile_md_from_body("no newline at end", "Me", "Who I am");
  EXPECT_EQ(without_stamps(document),
            "---\ntype: profile\ntitle: Me\ndescription: Who I am\ncreated_at: STAMP\n"
            "updated_at: STAMP\n---\n\nno newline at end");
}

TEST(TemplatesTest, SpaceProfileUsesTheTrimmedDescriptionOrTheFallback) {
  const struct {
    std::optional<std::string_view> description;
    std::string effective;
  } cases[] = {
      {std::nullopt, "A place for Garden."},
      {"   ", "A place for Garden."},
      {"\u3000\n", "A place for Garden."},
      {"  Veg beds  ", "Veg beds"},
  };
  for (const auto& c : cases) {
    const std::string document = space_profile_md("Garden", c.description);
    EXPECT_EQ(without_stamps(document),
              "---\ntype: space\ntitle: Garden\ndescription: " + c.effective +
                  "\ncreated_at: STAMP\nupdated_at: STAMP\n---\n\n" + c.effective +
                  "\n"
                  "\n"
                  "This file is the space's PROFILE \u2014 what this environment is for, its "
                  "icon, theme, and flavors \u2014 not a task list. A space is a place; it tracks "
                  "no tasks of its own.\n"
                  "\n"
                  "- Goal-shaped efforts live in PROJECTS (`create_project`) \u2014 one project "
                  "per effort, each with its own overview and tracker.\n"
                  "- The space root and `library/` are the user's curated Library: finished "
                  "artifacts worth keeping, promoted from projects.\n");
  }
}

TEST(TemplatesTest, ProjectOverviewWithoutGoalUsesTheFallbackThreeTimes) {
  const std::string goal =
      "Make measurable progress on Launch; define the exact baseline, target, and completion "
      "date before committing work.";
  EXPECT_EQ(
      without_stamps(project_overview_md("Launch", std::nullopt)),
      "---\ntype: project\ntitle: Launch\ndescription: " + goal +
          "\ncreated_at: STAMP\nupdated_at: STAMP\n---\n\n"
          "# Overview\n"
          "\n" +
          goal +
          "\n"
          "\n"
          "## Success criteria\n"
          "\n"
          "Outcomes, not activities \u2014 each item should still be true (or not) after the work "
          "stops, and someone else could verify it. Lead with the end-state, not the task that "
          "produces it; tasks live in the project tracker (`.tavolen/tasks/`). A good criterion "
          "survives the question \"\u2026and then what?\".\n"
          "\n"
          "- \u2717 \"Maintain a voice profile\" \u2192 \u2713 \"New essays pass the craft rubric "
          "on the first draft more often than a quarter ago\"\n"
          "- \u2717 \"Write more tests\" \u2192 \u2713 \"Every shipped rule has a regression "
          "test; no fixed bug class recurs\"\n"
          "- \u2717 \"Run the weekly numbers review\" \u2192 \u2713 \"Revenue/refund anomalies "
          "are caught within a week, in time to act\"\n"
          "\n"
          "- [ ] **[P0]** The current baseline, target, and measurement source for this project "
          "are documented.\n"
          "- [ ] **[P1]** Progress toward the goal is reviewed on a recurring cadence and "
          "reflected in the project tracker (`.tavolen/tasks/`).\n"
          "\n"
          "## Background\n"
          "\n"
          "- Initial goal: " +
          goal +
          "\n"
          "- Add durable motivations, constraints, stakeholders, and relevant prior work here as "
          "they are discovered.\n"
          "\n"
          "## Key decisions\n"
          "\n"
          "Append-only log. Format: `YYYY-MM-DD \u2014 decision \u2014 rationale`\n"
          "\n"
          "| Date | Decision | Rationale |\n"
          "| --- | --- | --- |\n"
          "\n"
          "## Open questions\n"
          "\n"
          "Unresolved items that block or shape the work. Move answered items to **Key "
          "decisions**.\n"
          "\n"
          "- What is the current baseline?\n"
          "- What timeframe should define done?\n");
}

TEST(TemplatesTest, ProjectOverviewPutsAGivenGoalInAllThreePlaces) {
  const std::string document = project_overview_md("Launch", "  Ship v2: by May  ");
  const auto entries = frontmatter_of(document);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[2], (std::pair<std::string, std::string>{"description", "Ship v2: by May"}));
  EXPECT_NE(document.find("# Overview\n\nShip v2: by May\n\n## Success"), std::string::npos);
  EXPECT_NE(document.find("- Initial goal: Ship v2: by May\n"), std::string::npos);
}

TEST(TemplatesTest, TitleThatReadsAsAnotherTypeIsQuoted) {
  for (const char* title : {"true", "2024", "Plan: phase 1"}) {
    const auto entries = frontmatter_of(space_profile_md(title, std::nullopt));
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[1].second, title);
    EXPECT_NE(space_profile_md(title, std::nullopt).find("title: \""), std::string::npos) << title;
  }
}

}  // namespace
}  // namespace tavolen::core::vault
