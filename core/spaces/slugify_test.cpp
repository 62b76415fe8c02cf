/*
 * Runs slugify on a table of texts, among them accented letters, a path and an invalid UTF-8 byte,
 * and then on its own result.
 */
#include "core/spaces/slugify.h"

#include <gtest/gtest.h>

namespace tavolen::core::spaces {
namespace {

TEST(SlugifyTest, MapsEveryCharacterToOneAsciiByte) {
  // One literal is split after \xAF because a hex escape would take the "c" of "code" as another
  // digit.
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
    EXPECT_EQ(slugify(c.text), c.slug) << c.text;
    EXPECT_EQ(slugify(slugify(c.text)), c.slug) << "a slug slugifies to itself: " << c.slug;
  }
}

}  // namespace
}  // namespace tavolen::core::spaces
