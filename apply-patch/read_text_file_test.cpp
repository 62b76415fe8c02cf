#include "apply-patch/read_text_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/utf8.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::apply_patch {
namespace {

TEST(ReadTextFileTest, ReadsUtf8AndRefusesOtherBytes) {
  testing::TempDir dir;
  const auto path = dir.path() / "t.md";
  const std::string text = "caf\xC3\xA9 \xF0\x9F\x98\x80\r\nplain\n";
  testing::write_file(path, text);
  EXPECT_EQ(read_text_file(path), text);

  testing::write_file(path, "ok\n\xC3(");
  EXPECT_EQ(read_text_file(path).error(), std::errc::illegal_byte_sequence);
  EXPECT_EQ(read_text_file(dir.path() / "none").error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(read_text_file(dir.path()).error(), std::errc::is_a_directory);

  testing::write_file(path, "");
  EXPECT_EQ(read_text_file(path), "");
}

// The word-at-a-time check must agree with the byte-wise one wherever the
// first ill-formed byte falls relative to a word boundary.
TEST(ReadTextFileTest, TheFastUtf8CheckAgreesWithTheBytewiseOne) {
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
    const bool expected = base::is_valid_utf8(bytes);
    ASSERT_EQ(is_utf8_text(bytes), expected) << ::testing::PrintToString(bytes);
    if (!expected) ++invalid;
  }
  EXPECT_GT(invalid, 500);
}

}  // namespace
}  // namespace tavolen::apply_patch
