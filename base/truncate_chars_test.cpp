#include "base/truncate_chars.h"

#include <gtest/gtest.h>

#include "base/utf8.h"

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
      {"a\U0001F600b", 2, "a\U0001F600", "a\U0001F600\u2026"},
      {"ab", 2, "ab", "ab"},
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

TEST(FirstBytes, KeepsWholeCharactersWithinTheBudgetFromEitherEnd) {
  // "é" is two bytes, "€" three, "😀" four.
  const std::string mixed = "a\u00e9\u20ac\U0001F600z";  // bytes: 1, 2, 3, 4, 1
  const struct {
    std::string text;
    std::size_t budget;
    std::string first;
    std::string last;
  } cases[] = {
      {"abc", 5, "abc", "abc"},
      {"abc", 3, "abc", "abc"},
      {"abc", 2, "ab", "bc"},
      {"abc", 0, "", ""},
      {"", 0, "", ""},
      // A budget inside a character leaves that character out whole.
      {mixed, 1, "a", "z"},
      {mixed, 2, "a", "z"},
      {mixed, 3, "a\u00e9", "z"},
      {mixed, 4, "a\u00e9", "z"},
      {mixed, 5, "a\u00e9", "\U0001F600z"},
      {mixed, 6, "a\u00e9\u20ac", "\U0001F600z"},
      {mixed, 9, "a\u00e9\u20ac", "\u20ac\U0001F600z"},
      {mixed, 10, "a\u00e9\u20ac\U0001F600", "\u00e9\u20ac\U0001F600z"},
      {mixed, 11, mixed, mixed},
      // A byte that starts no well-formed sequence is a character of its own,
      // so a run of stray continuation bytes is cut like ASCII.
      {"\x80\x80\x80\x80\x80\x80", 4, "\x80\x80\x80\x80", "\x80\x80\x80\x80"},
      {"ab\xe2\x82", 3, "ab\xe2", "b\xe2\x82"},
      {"\xff\xfe\xfd", 2, "\xff\xfe", "\xfe\xfd"},
      // An overlong form is not a character and is cut anywhere.
      {"a\xc0\x80", 2, "a\xc0", "\xc0\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_bytes(c.text, c.budget), c.first) << c.text << " " << c.budget;
    EXPECT_EQ(last_bytes(c.text, c.budget), c.last) << c.text << " " << c.budget;
  }
}

TEST(FirstBytes, CutsOfEveryBudgetAreWholeCharactersThatFit) {
  const std::string text = "x\u00e9\u20ac\U0001F600y\u00e9";
  for (std::size_t budget = 0; budget <= text.size() + 1; ++budget) {
    const std::string_view first = first_bytes(text, budget);
    const std::string_view last = last_bytes(text, budget);
    EXPECT_LE(first.size(), budget);
    EXPECT_LE(last.size(), budget);
    EXPECT_TRUE(is_valid_utf8(first)) << budget;
    EXPECT_TRUE(is_valid_utf8(last)) << budget;
    // Nothing more fits: the next character would pass the budget.
    const std::string_view after_first = std::string_view(text).substr(first.size());
    if (!after_first.empty()) {
      EXPECT_GT(first.size() + first_chars(after_first, 1).size(), budget) << budget;
    }
    EXPECT_EQ(text.substr(text.size() - last.size()), last) << budget;
  }
}

}  // namespace
}  // namespace tavolen::base
