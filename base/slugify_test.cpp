#include "base/slugify.h"

#include <gtest/gtest.h>

namespace tavolen::base {
namespace {

TEST(SlugifyTest, MapsEveryCharacterToOneAsciiByte) {
  const struct {
    const char* text;
    const char* slug;
  } cases[] = {
      {"Hello World", "hello-world"},
      {"  Q3 \xE2\x80\x94 Plan!! ", "q3-plan"},
      {"\xC3\x9Cn\xC3\xAF"
       "code",
       "n-code"},
      {"a__b", "a-b"},
      {"", "space"},
      {"!!!", "space"},
      {"\xC3\xA9\xC3\xA0", "space"},
      {"../../etc", "etc"},
      {"a/b", "a-b"},
      {"x\xFFy", "x-y"},
      {"Plan 2", "plan-2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(slugify(c.text, "space"), c.slug) << c.text;
    EXPECT_EQ(slugify(slugify(c.text, "space"), "space"), c.slug)
        << "a slug slugifies to itself: " << c.slug;
  }
}

// The names of spaces (and of what is filed like them) fall back to "space",
// the ids of sub-agents to "agent"; the fallback is only for an empty slug.
TEST(SlugifyTest, GivesTheCallersFallbackWhenNothingIsLeft) {
  const struct {
    const char* text;
    const char* fallback;
    const char* slug;
  } cases[] = {
      {"", "space", "space"},
      {"!!!", "space", "space"},
      {"Plan 2", "space", "plan-2"},
      {"Q3 report: summary", "agent", "q3-report-summary"},
      {"[builder] Q3 report: summary", "agent", "builder-q3-report-summary"},
      {"--Caf\u00e9 au lait--", "agent", "caf-au-lait"},
      {"   ", "agent", "agent"},
      {"\u00e9\u00e9", "agent", "agent"},
      {"", "agent", "agent"},
      {"space", "agent", "space"},
      {"agent", "space", "agent"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(slugify(c.text, c.fallback), c.slug) << c.text << " / " << c.fallback;
  }
}

}  // namespace
}  // namespace tavolen::base
