/*
 * Pins which frontmatter texts give a record, the exact error text for those that do not, and
 * where the length limits fall. The first two tests run tables through from_yaml. The last builds
 * records directly, because reading and measuring are separate steps.
 */
#include "core/flavors/flavor_frontmatter.h"

#include <gtest/gtest.h>

namespace tavolen::core::flavors {
namespace {

// Scalars are taken as text whatever YAML type they look like, so 12 and false become strings.
// Quoted text loses its quotes and keeps a # that would otherwise start a comment.
TEST(FlavorFrontmatterTest, ReadsNameAndDescription) {
  const struct {
    const char* frontmatter;
    FlavorFrontmatter expected;
  } cases[] = {
      {"name: researcher\ndescription: Finds sources\nicon: book\nextra: {a: [1]}",
       {"researcher", "Finds sources"}},
      {"description: 'x: y # z'\nname: \"quoted\"", {"quoted", "x: y # z"}},
      {"name: 12\ndescription: false", {"12", "false"}},
  };
  for (const auto& c : cases) {
    const auto record = FlavorFrontmatter::from_yaml(c.frontmatter);
    ASSERT_TRUE(record.has_value()) << c.frontmatter << ": " << record.error().to_string();
    EXPECT_EQ(*record, c.expected) << c.frontmatter;
  }
}

// A text lacking both fields reports `name`. Positions count from 1: in `name: {a: 1}` the value
// follows six characters, hence column 7.
TEST(FlavorFrontmatterTest, RejectsTheWholeRecord) {
  const struct {
    const char* frontmatter;
    std::string error;
  } cases[] = {
      {"description: only", "missing field `name`"},
      {"name: only", "missing field `description`"},
      {"icon: x", "missing field `name`"},
      {"---\n", "missing field `name`"},
      {"", "end of stream: the text holds no YAML document"},
      {"name: a\ndescription: b\ndescription: c",
       "duplicate field `description` at line 3 column 1"},
      {"name: {a: 1}\ndescription: b", "invalid type: map, expected a string at line 1 column 7"},
      {"[name, description]", "invalid type: sequence, expected a mapping at line 1 column 1"},
  };
  for (const auto& c : cases) {
    const auto record = FlavorFrontmatter::from_yaml(c.frontmatter);
    ASSERT_FALSE(record.has_value()) << c.frontmatter;
    EXPECT_EQ(record.error().to_string(), c.error) << c.frontmatter;
  }
}

TEST(FlavorFrontmatterTest, BoundsCountUnicodeScalarValues) {
  std::string name_at_limit;
  // The appended character is three UTF-8 bytes, so the name ends up 192 bytes long but 64 scalar
  // values; a byte count would refuse it.
  for (std::size_t i = 0; i < kMaxFlavorNameChars; ++i) name_at_limit += "\xE2\x9C\x93";
  const std::string description_at_limit(kMaxFlavorDescriptionChars, 'd');
  EXPECT_EQ(flavor_frontmatter_bound_error({name_at_limit, description_at_limit}), std::nullopt);
  EXPECT_EQ(flavor_frontmatter_bound_error({name_at_limit + "x", "d"}), "name exceeds 64 chars");
  EXPECT_EQ(flavor_frontmatter_bound_error({"n", description_at_limit + "d"}),
            "description exceeds 1024 chars");
}

}  // namespace
}  // namespace tavolen::core::flavors
