/*
 * Checks the document templates by producing whole texts and comparing them with literals or
 * fixtures, and by reading the frontmatter back through a YAML reader. Texts that carry the
 * current time first pass through without_stamps, because two runs would otherwise differ. The
 * frontmatter tests look at both sides: what a reader gets back, and in places the raw characters
 * written, since a reader returns the same scalar text for quoted and plain values.
 */
#include "core/vault/templates.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <regex>

#include "core/markdown.h"
#include "testing/fixtures.h"

namespace tavolen::core::vault {
namespace {

// The document with its time stamps replaced by "STAMP", so that whole texts
// can be compared.
std::string without_stamps(const std::string& text) {
  // Static, so the pattern is compiled on the first call and shared by later ones. A line
  // "created_at: 2026-01-31T09:05:00Z" becomes "created_at: STAMP"; a time in any other form stays
  // and makes the comparison fail.
  static const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
  return std::regex_replace(text, stamp, "STAMP");
}

// The frontmatter keys in order and their values read back by a YAML reader.
std::vector<std::pair<std::string, std::string>> frontmatter_of(const std::string& document) {
  const auto split = markdown::split_frontmatter(document);
  // This expectation does not stop the function. Without frontmatter an empty text is loaded, the
  // loop finds no entries and the caller gets an empty list, which is why callers that index the
  // result assert its size first.
  EXPECT_TRUE(split.frontmatter.has_value());
  std::vector<std::pair<std::string, std::string>> entries;
  const YAML::Node mapping = YAML::Load(split.frontmatter.value_or(""));
  for (const auto& entry : mapping) {
    // Nested values are reported under their key, as the pair list can hold only scalar text.
    EXPECT_TRUE(entry.second.IsScalar()) << entry.first.Scalar();
    entries.emplace_back(entry.first.Scalar(), entry.second.Scalar());
  }
  return entries;
}

// regex_match must cover the entire string, so fractions of a second or an offset such as "+00:00"
// would fail as well as a missing "Z".
TEST(IsoTimestampTest, HasSecondsAndAZuluSuffix) {
  EXPECT_TRUE(std::regex_match(iso_timestamp(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
}

// Plain words are expected without quotes, and so is the stamp: its colons are not followed by a
// space, so YAML does not take them for key separators.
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

// The same value is used as title and as description, so both fields must quote it correctly
// within one block. "body" is appended to give the splitter some text after the closing marker.
TEST_P(FrontmatterRoundTripTest, ReaderGetsTheSameTextBack) {
  const std::string& value = GetParam();
  const std::string block = scaffold_frontmatter("space", value, value, "2026-01-31T09:05:00Z");
  const markdown::FrontmatterSplit split = markdown::split_frontmatter(block + "body");
  if (!split.frontmatter) FAIL() << "no frontmatter in " << block;
  const YAML::Node mapping = YAML::Load(*split.frontmatter);

  ASSERT_TRUE(mapping.IsMap());
  // Exactly five keys means that the value stayed inside its field: the line "other: x" in one of
  // the texts must not turn into a key of its own.
  EXPECT_EQ(mapping.size(), 5u);
  for (const char* key : {"title", "description"}) {
    // Checked before the text is compared, because an unquoted "[1, 2]" would come back as a
    // sequence and "{a: 1}" as a mapping.
    ASSERT_TRUE(mapping[key].IsScalar()) << key;
    // A plain scalar ("?") must not be one a core-schema reader turns into
    // something else; quoted scalars ("!") are always text.
    if (mapping[key].Tag() == "?") {
      // The text comparison below cannot catch this case: Scalar() gives 123 for both a plain 123
      // and a quoted "123", while only the quoted one is text to a reader that resolves types.
      EXPECT_FALSE(std::regex_match(value, std::regex(R"(true|false|null|~|[-+]?[0-9.]+)")));
    }
    EXPECT_EQ(mapping[key].Scalar(), value) << key;
  }
}

// Each text runs as a test of its own. Among them are words and numbers that YAML readers may
// convert ("off", "1_000"), characters with a meaning at the start of a value ("&anchor", "@at"),
// outer spaces that a plain scalar loses ("  leading"), and a document marker within the value
// ("a\n---\nb").
INSTANTIATE_TEST_SUITE_P(AwkwardTexts, FrontmatterRoundTripTest,
                         ::testing::Values("true", "False", "yes", "off", "null", "~", "", "123",
                                           "-7", "1.5", ".inf", "0x1F", "1_000", "12:30", "a: b",
                                           "key: value\nother: x", "# not a comment", "x #y",
                                           "'single'", "\"double\"", "line1\nline2\n", "- item",
                                           "[1, 2]", "{a: 1}", "  leading", "trailing  ",
                                           "tab\there", "é — ✓", "&anchor", "*alias", "!tag",
                                           "%directive", "@at", "`tick`", "---", "...", "a\n---\nb",
                                           "? key", "{"));

// The fixture must hold the word STAMP in place of the times, since only the generated text goes
// through without_stamps.
TEST(TemplatesTest, DefaultProfileText) {
  EXPECT_EQ(without_stamps(profile_md()), tavolen::testing::read_fixture("templates/profile.md"));
}

// The body lacks a final newline on purpose: the expected text ends right after it, so a writer
// that completes the last line would fail.
TEST(TemplatesTest, ProfileFromBodyKeepsTheBodyUnchanged) {
  const std::string document = profile_md_from_body("no newline at end", "Me", "Who I am");
  EXPECT_EQ(without_stamps(document),
            "---\ntype: profile\ntitle: Me\ndescription: Who I am\ncreated_at: STAMP\n"
            "updated_at: STAMP\n---\n\nno newline at end");
}

// Absent and blank descriptions must give the same document. The third case holds U+3000, the
// ideographic space, so trimming has to know Unicode white space and not just ASCII. The last case
// expects the outer spaces gone and the inner one kept.
TEST(TemplatesTest, SpaceProfileUsesTheTrimmedDescriptionOrTheFallback) {
  const struct {
    std::optional<std::string_view> description;
    const char* fixture;
  } cases[] = {
      {std::nullopt, "templates/space_profile_fallback.md"},
      {"   ", "templates/space_profile_fallback.md"},
      {"\u3000\n", "templates/space_profile_fallback.md"},
      {"  Veg beds  ", "templates/space_profile_described.md"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(without_stamps(space_profile_md("Garden", c.description)),
              tavolen::testing::read_fixture(c.fixture))
        << c.fixture;
  }
}

TEST(TemplatesTest, ProjectOverviewWithoutGoalUsesTheFallbackThreeTimes) {
  const std::string goal =
      "Make measurable progress on Launch; define the exact baseline, target, and completion "
      "date before committing work.";
  const std::string document = without_stamps(project_overview_md("Launch", std::nullopt));
  EXPECT_EQ(document, tavolen::testing::read_fixture("templates/project_overview_without_goal.md"));
  // Index 2 is the description, after type and title. Reading it back through YAML makes the check
  // independent of whether the writer quoted the sentence.
  EXPECT_EQ(frontmatter_of(document)[2],
            (std::pair<std::string, std::string>{"description", goal}));
  // The search text includes the headings on both sides, so the goal must be the entire paragraph
  // between them.
  EXPECT_NE(document.find("# Overview\n\n" + goal + "\n\n## Success"), std::string::npos);
  EXPECT_NE(document.find("- Initial goal: " + goal + "\n"), std::string::npos);
}

// The goal is padded with spaces and contains ": ", which a plain YAML value cannot hold. The
// frontmatter must therefore quote it, while both places in the body show it trimmed and without
// quotes.
TEST(TemplatesTest, ProjectOverviewPutsAGivenGoalInAllThreePlaces) {
  const std::string document = project_overview_md("Launch", "  Ship v2: by May  ");
  const auto entries = frontmatter_of(document);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[2], (std::pair<std::string, std::string>{"description", "Ship v2: by May"}));
  EXPECT_NE(document.find("# Overview\n\nShip v2: by May\n\n## Success"), std::string::npos);
  EXPECT_NE(document.find("- Initial goal: Ship v2: by May\n"), std::string::npos);
}

// Unquoted, "true" could be read as a boolean and "2024" as a number, and the ": " in the third
// title would look like another mapping.
TEST(TemplatesTest, TitleThatReadsAsAnotherTypeIsQuoted) {
  for (const char* title : {"true", "2024", "Plan: phase 1"}) {
    const auto entries = frontmatter_of(space_profile_md(title, std::nullopt));
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[1].second, title);
    // The value read back is the same text with or without quotes, so the raw document is searched
    // for the opening double quote.
    EXPECT_NE(space_profile_md(title, std::nullopt).find("title: \""), std::string::npos) << title;
  }
}

}  // namespace
}  // namespace tavolen::core::vault
