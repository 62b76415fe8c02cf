/*
 * Checks word splitting and lower-casing on mixed scripts, number characters and ill-formed bytes.
 */
#include "runtime/unicode_words.h"

#include <gtest/gtest.h>

namespace tavolen::runtime {
namespace {

using Words = std::vector<std::string>;

// One literal is cut before its b, which would otherwise be read as another hex digit of the \xff
// escape.
TEST(UnicodeWords, SplitsAtEveryNonWordCharacter) {
  const struct {
    std::string text;
    Words words;
  } cases[] = {
      {"", {}},
      {"...", {}},
      {"- _ -", {}},
      {"budget q3, plan_final!", {"budget", "q3", "plan", "final"}},
      {"don't", {"don", "t"}},
      {"e-mail", {"e", "mail"}},
      {"naïve café 2024", {"naïve", "café", "2024"}},
      {"中文字符 x", {"中文字符", "x"}},
      {"Ⅻ ½ ٣", {"Ⅻ", "½", "٣"}},  // letter, other and decimal numbers
      {"to be or not to be", {"to", "be", "or", "not", "to", "be"}},
      {"a\xff"
       "b",
       {"a", "b"}},  // an ill-formed byte separates
      {"say \"hi\"", {"say", "hi"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_words(c.text), c.words) << c.text;
}

// The dotted capital İ becomes two code points, i and a combining dot, so lowering can change the
// length.
TEST(UnicodeWords, LowersFullUnicode) {
  EXPECT_EQ(to_lower_unicode("Budget Q3 ÉCOLE ΣΟΦΙΑ İ"), "budget q3 école σοφια i̇");
  EXPECT_EQ(to_lower_unicode("a\xff"), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tavolen::runtime
