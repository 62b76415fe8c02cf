#include "base/utf8.h"

#include <gtest/gtest.h>

namespace tavolen::base {
namespace {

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
