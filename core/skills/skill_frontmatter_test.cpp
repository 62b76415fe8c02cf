/*
 * Pins down the frontmatter reader and the length check with tables of cases. Accepted texts are
 * compared as whole records, rejected ones by their exact message, and lengths are tried at the
 * limit and one past it. The name of a case is printed when it fails.
 */
#include "core/skills/skill_frontmatter.h"

#include <gtest/gtest.h>

namespace tavolen::core::skills {
namespace {

// Keys may come in either order. A `~` or an empty value for short_description reads as none,
// while '' reads as an empty string, so the two stay distinct. 0x1F and TRUE must come back as
// written, not as 31 or true, and the literal block keeps its last line break.
TEST(SkillFrontmatterTest, ReadsTheThreeFieldsAndDropsOtherKeys) {
  const struct {
    const char* name;
    const char* frontmatter;
    SkillFrontmatter expected;
  } cases[] = {
      {"all_fields",
       "name: pdf-tools\n"
       "description: Split and merge PDFs\n"
       "short_description: PDFs\n"
       "license: MIT\n"
       "metadata: {owners: [a, b], nested: {deep: [1, 2]}}\n",
       {"pdf-tools", "Split and merge PDFs", "PDFs"}},
      {"no_short_description", "description: d\nname: n", {"n", "d", std::nullopt}},
      {"null_short_description",
       "name: n\ndescription: d\nshort_description: ~",
       {"n", "d", std::nullopt}},
      {"empty_short_description",
       "name: n\ndescription: d\nshort_description:",
       {"n", "d", std::nullopt}},
      {"quoted_empty_short_description",
       "name: n\ndescription: d\nshort_description: ''",
       {"n", "d", ""}},
      {"scalars_keep_their_written_form", "name: 0x1F\ndescription: TRUE", {"0x1F", "TRUE", {}}},
      {"block_text",
       "name: n\ndescription: |\n  line one\n  line two\n",
       {"n", "line one\nline two\n", {}}},
  };
  for (const auto& c : cases) {
    const auto record = SkillFrontmatter::from_yaml(c.frontmatter);
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a successful result.
    ASSERT_TRUE(record.has_value()) << c.name << ": " << record.error().to_string();
    EXPECT_EQ(*record, c.expected) << c.name;
  }
}

// Lines and columns count from 1: in "description: [a]" the key, colon and space fill 13 columns,
// so the list is reported at column 14. With both required keys missing, `name` is the one named.
TEST(SkillFrontmatterTest, RejectsTheWholeRecord) {
  const struct {
    const char* name;
    const char* frontmatter;
    std::string error;
  } cases[] = {
      {"only_name", "name: n", "missing field `description`"},
      {"neither_key_names_name_first", "license: MIT", "missing field `name`"},
      {"empty_mapping", "{}", "missing field `name`"},
      {"empty_text", "", "end of stream: the text holds no YAML document"},
      {"name_twice", "name: a\nname: b\ndescription: d",
       "duplicate field `name` at line 2 column 1"},
      {"description_is_a_list", "name: n\ndescription: [a]",
       "invalid type: sequence, expected a string at line 2 column 14"},
      {"short_description_is_a_map", "name: n\ndescription: d\nshort_description: {a: 1}",
       "invalid type: map, expected a string at line 3 column 20"},
      {"root_is_a_list", "- name", "invalid type: sequence, expected a mapping at line 1 column 1"},
      {"two_documents", "name: a\n---\nname: b",
       "the text holds more than one YAML document at line 3 column 1"},
  };
  for (const auto& c : cases) {
    const auto record = SkillFrontmatter::from_yaml(c.frontmatter);
    ASSERT_FALSE(record.has_value()) << c.name;
    EXPECT_EQ(record.error().to_string(), c.error) << c.name;
  }
}

// A value exactly at its limit passes and one more character fails. The last case breaks two
// bounds at once and must report only the name.
TEST(SkillFrontmatterTest, BoundsCountUnicodeScalarValues) {
  const std::string name_at_limit(kMaxSkillNameChars, 'n');
  // Two-byte characters: the byte length is twice the limit, the count is not.
  std::string description_at_limit;
  for (std::size_t i = 0; i < kMaxSkillDescriptionChars; ++i) description_at_limit += "\xC3\xA9";

  const struct {
    const char* name;
    SkillFrontmatter frontmatter;
    std::optional<std::string> error;
  } cases[] = {
      {"at_the_limits", {name_at_limit, description_at_limit, description_at_limit}, {}},
      {"name_too_long", {name_at_limit + "x", "d", {}}, "name exceeds 64 chars"},
      {"description_too_long",
       {"n", description_at_limit + "x", {}},
       "description exceeds 1024 chars"},
      {"short_description_too_long",
       {"n", "d", description_at_limit + "\xC3\xA9"},
       "short_description exceeds 1024 chars"},
      {"name_checked_first",
       {name_at_limit + "x", description_at_limit + "x", {}},
       "name exceeds 64 chars"},
  };
  // Comparing optionals covers both outcomes: an empty expected error means that the frontmatter
  // must be accepted.
  for (const auto& c : cases) {
    EXPECT_EQ(skill_frontmatter_bound_error(c.frontmatter), c.error) << c.name;
  }
}

}  // namespace
}  // namespace tavolen::core::skills
