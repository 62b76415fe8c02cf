#include "base/utf8.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace tavolen::base {
namespace {

// The definition itself: one well-formed sequence after another.
bool bytewise_valid(std::string_view bytes) {
  for (std::size_t offset = 0; offset < bytes.size();) {
    const std::size_t length = utf8_sequence_length(bytes, offset);
    if (length == 0) return false;
    offset += length;
  }
  return true;
}

// The word-at-a-time check must agree with the byte-wise one wherever the
// first ill-formed byte falls relative to a word boundary.
TEST(Utf8, TheWordAtATimeCheckAgreesWithTheBytewiseOne) {
  std::mt19937 random(7);
  const std::string chunks[] = {
      "a",    "abcdefgh", "\xC3\xA9",     "\xE2\x82\xAC",     "\xF0\x9F\x98\x80",
      "\x80", "\xC3",     "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC0\xAF"};
  int invalid = 0;
  for (int round = 0; round < 5000; ++round) {
    std::string bytes;
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      // Mostly ASCII, so that whole words are skipped.
      const std::size_t pick = random() % 3 != 0 ? random() % 2 : random() % std::size(chunks);
      bytes += chunks[pick];
    }
    const bool expected = bytewise_valid(bytes);
    ASSERT_EQ(is_valid_utf8(bytes), expected) << ::testing::PrintToString(bytes);
    if (!expected) ++invalid;
  }
  EXPECT_GT(invalid, 500);
}

TEST(Utf8, ReplacesEachMaximalIllFormedSubpart) {
  const struct {
    std::string_view bytes;
    std::string_view text;
    bool valid;
  } cases[] = {
      {"plain/path", "plain/path", true},
      {"caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80",
       true},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b",
       false},
      // A truncated three-byte sequence is one replacement, not two.
      {"\xE2\x9C"
       "x",
       "\xEF\xBF\xBD"
       "x",
       false},
      // Overlong encodings and surrogates are ill-formed at their first byte pair.
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},
      {"end\xF0\x9F\x98", "end\xEF\xBF\xBD", false},
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lossy_utf8(c.bytes), c.text);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  }
}

TEST(Utf8, CountsScalarValuesAndEachIllFormedSubpartOnce) {
  const struct {
    std::string_view bytes;
    std::size_t count;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80", 8},
      {"a\xFF"
       "b",
       3},
      {"\xE2\x9C"
       "x",
       2},
      {"\xED\xA0\x80", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_scalar_count(c.bytes), c.count) << c.bytes;
}

}  // namespace
}  // namespace tavolen::base
