#include "base/truncate_chars.h"

#include <gtest/gtest.h>

namespace tavolen::base {
namespace {

TEST(TruncateChars, CutsOnCharactersAndMarksTheCut) {
  const struct {
    std::string text;
    std::size_t count;
    std::string first;
    std::string truncated;
  } cases[] = {
      {"abcdef", 3, "abc", "abc\u2026"},
      {"abcdef", 6, "abcdef", "abcdef"},
      {"abcdef", 7, "abcdef", "abcdef"},
      {"", 0, "", ""},
      {"ab", 0, "", "\u2026"},
      // Multi-byte characters count as one each and are never split.
      {"\u00e9t\u00e9 \U0001F600!", 4, "\u00e9t\u00e9 ", "\u00e9t\u00e9 \u2026"},
      {"\u00e9t\u00e9 \U0001F600!", 5, "\u00e9t\u00e9 \U0001F600",
       "\u00e9t\u00e9 \U0001F600\u2026"},
      {"\u00e9t\u00e9 \U0001F600!", 6, "\u00e9t\u00e9 \U0001F600!", "\u00e9t\u00e9 \U0001F600!"},
      // A stray byte is one character.
      {"a\xff"
       "bc",
       2, "a\xff", "a\xff\u2026"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_chars(c.text, c.count), c.first) << c.text << " " << c.count;
    EXPECT_EQ(truncate_chars(c.text, c.count), c.truncated) << c.text << " " << c.count;
  }
}

}  // namespace
}  // namespace tavolen::base
