/*
 * Checks the white space property on single code points, then runs one table of inputs through the
 * trimming functions and the blank test. Trailing trim has no column of its own; it is exercised
 * through the trim of both ends.
 */
#include "base/white_space.h"

#include <gtest/gtest.h>

namespace tavolen::base {
namespace {

TEST(WhiteSpace, ClassifiesTheWhiteSpaceProperty) {
  for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680',
                     U'\u2000', U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
  }
  // These look blank or invisible, or are controls, yet lack the property, apart from the plain
  // letter.
  for (char32_t c : {U'a', U'\u200B', U'\u180E', U'\uFEFF', U'\u0000', U'\u001F'}) {
    EXPECT_FALSE(is_white_space(c)) << static_cast<unsigned>(c);
  }
}

struct TrimCase {
  std::string_view input;
  std::string_view both;
  // Expected result when only the front is trimmed, so trailing white space stays.
  std::string_view leading;
};

TEST(WhiteSpace, TrimsOnlyWellFormedWhiteSpace) {
  const TrimCase cases[] = {
      {"\xE3\x80\x80 Veg beds \xE2\x80\xA8\n", "Veg beds", "Veg beds \xE2\x80\xA8\n"},
      {"   ", "", ""},
      {"", "", ""},
      {"\xE2\x80\xA8x\xE2\x80\xA9", "x", "x\xE2\x80\xA9"},
      // U+200B ZERO WIDTH SPACE is not White_Space.
      {"\xE2\x80\x8B"
       "a",
       "\xE2\x80\x8B"
       "a",
       "\xE2\x80\x8B"
       "a"},
      // Malformed bytes are not white space and stop the trim.
      {" \x80 ", "\x80", "\x80 "},
      {"\xFF x \xFF", "\xFF x \xFF", "\xFF x \xFF"},
      {"\xE2\x80", "\xE2\x80", "\xE2\x80"},
      {" a ", "a", "a "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.input), c.both) << c.input;
    EXPECT_EQ(trim_leading_white_space(c.input), c.leading) << c.input;
    // A text is blank exactly when trimming both ends leaves nothing, so no separate expectation
    // is needed.
    EXPECT_EQ(is_blank(c.input), c.both.empty()) << c.input;
  }
}

}  // namespace
}  // namespace tavolen::base
