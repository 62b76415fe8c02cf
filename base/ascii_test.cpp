/*
 * Pins the ASCII helpers at their borders: digits of either case, the bytes just outside each
 * digit range, and letters beyond ASCII.
 */
#include "base/ascii.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tavolen::base {
namespace {

TEST(Ascii, HexDigitValuesOfEitherCaseAndNoneForOtherBytes) {
  constexpr std::string_view digits = "0123456789abcdef";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    EXPECT_EQ(hex_digit_value(digits[i]), static_cast<int>(i)) << digits[i];
  }
  EXPECT_EQ(hex_digit_value('A'), 10);
  EXPECT_EQ(hex_digit_value('F'), 15);
  // The explicit length 11 keeps the zero byte and the 0xff after it in the view; a length taken
  // from the literal would stop at the zero.
  for (const char c : std::string_view("gG/:@`xX \0\xff", 11)) {
    EXPECT_EQ(hex_digit_value(c), -1) << static_cast<int>(static_cast<unsigned char>(c));
  }
}

TEST(Ascii, EqualsIgnoringCaseOnlyForAsciiLetters) {
  EXPECT_TRUE(equals_ignoring_ascii_case("Content-Length", "content-length"));
  EXPECT_FALSE(equals_ignoring_ascii_case("abc", "abd"));
  EXPECT_FALSE(equals_ignoring_ascii_case("abc", "ab"));
  EXPECT_FALSE(equals_ignoring_ascii_case("\xC3\xA9", "\xC3\x89"));  // é and É differ
}

}  // namespace
}  // namespace tavolen::base
