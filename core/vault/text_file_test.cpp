/*
 * Runs read_text_file against real files in a temporary directory, covering valid text, invalid
 * bytes and a missing file.
 */
#include "core/vault/text_file.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::vault {
namespace {

TEST(TextFileTest, ReadsWholeTextAndRefusesWhatIsNotText) {
  tavolen::testing::TempDir dir;
  const auto text = dir.path() / "a.md";
  // The long tail, together with a two-byte character at the start, would expose a reader that
  // stops after one small buffer.
  const std::string long_text(40000, 'x');
  tavolen::testing::write_file(text, "caf\xC3\xA9\n" + long_text);
  const auto read = read_text_file(text);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, "caf\xC3\xA9\n" + long_text);

  // The byte 0xFF occurs in no UTF-8 sequence, so this file is readable but not text.
  tavolen::testing::write_file(dir.path() / "bad.md", "a\xFF");
  const auto bad = read_text_file(dir.path() / "bad.md");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), Error::Kind::Io);
  EXPECT_EQ(bad.error().io_error()->code, std::make_error_code(std::errc::illegal_byte_sequence));

  const auto missing = read_text_file(dir.path() / "missing.md");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().io_error()->code,
            std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace
}  // namespace tavolen::core::vault
