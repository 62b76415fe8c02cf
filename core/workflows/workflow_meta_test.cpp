/*
 * Checks how frontmatter text becomes a WorkflowMeta: the accepted spellings, the defaults for
 * empty input and the exact errors with their positions. The reader is called directly throughout,
 * so the single-document check that load_workflow makes beforehand plays no part here.
 */
#include "core/workflows/workflow_meta.h"

#include <gtest/gtest.h>

namespace tavolen::core::workflows {
namespace {

TEST(WorkflowMetaTest, ReadsNameAndDescription) {
  // An unquoted 2024 is kept as the text "2024". A tilde, `Null`, nothing after the colon and a
  // `!!null` tag all mean no description, whereas a quoted empty string is a description that is
  // present and empty.
  const struct {
    const char* frontmatter;
    WorkflowMeta expected;
  } cases[] = {
      {"name: Morning digest\ndescription: Summarise the inbox\nschedule: ignored",
       {"Morning digest", "Summarise the inbox"}},
      {"description: only a description", {"", "only a description"}},
      {"name: 2024", {"2024", std::nullopt}},
      {"name: n\ndescription: ~", {"n", std::nullopt}},
      {"name: n\ndescription: Null", {"n", std::nullopt}},
      {"name: n\ndescription:", {"n", std::nullopt}},
      {"name: n\ndescription: !!null x", {"n", std::nullopt}},
      {"name: n\ndescription: \"\"", {"n", ""}},
  };
  for (const auto& c : cases) {
    const auto meta = WorkflowMeta::deserialize(c.frontmatter);
    ASSERT_TRUE(meta.has_value()) << c.frontmatter << ": " << meta.error().to_string();
    EXPECT_EQ(*meta, c.expected) << c.frontmatter;
  }
}

TEST(WorkflowMetaTest, EmptyFrontmattersGiveTheDefaults) {
  // Covers text without a document, a document without content and an empty map, which must all
  // read alike.
  for (const char* frontmatter : {"", "\n", "# nothing\n", "---\n", "{}"}) {
    const auto meta = WorkflowMeta::deserialize(frontmatter);
    ASSERT_TRUE(meta.has_value()) << frontmatter << ": " << meta.error().to_string();
    EXPECT_EQ(*meta, WorkflowMeta{}) << frontmatter;
    EXPECT_EQ(meta->name, "");
    EXPECT_FALSE(meta->description.has_value());
  }
}

TEST(WorkflowMetaTest, RejectsTheWholeRecord) {
  // Positions count from 1 and point at the offending node: in `name: [a]` the bracket is the
  // seventh character, and a repeated key is reported where it occurs the second time.
  const struct {
    const char* frontmatter;
    std::string error;
  } cases[] = {
      {"name: a\nname: b", "duplicate field `name` at line 2 column 1"},
      {"name: [a]", "invalid type: sequence, expected a string at line 1 column 7"},
      {"description: {a: 1}", "invalid type: map, expected a string at line 1 column 14"},
      {"- name", "invalid type: sequence, expected a mapping at line 1 column 1"},
      {"name: a\n---\nname: b", "the text holds more than one YAML document at line 3 column 1"},
  };
  for (const auto& c : cases) {
    const auto meta = WorkflowMeta::deserialize(c.frontmatter);
    ASSERT_FALSE(meta.has_value()) << c.frontmatter;
    EXPECT_EQ(meta.error().to_string(), c.error) << c.frontmatter;
  }
  // For an unclosed quote only the presence of a line number is checked, not the wording.
  EXPECT_TRUE(WorkflowMeta::deserialize("name: 'open").error().line.has_value());
}

}  // namespace
}  // namespace tavolen::core::workflows
