/*
 * Checks reading against real files in a scratch directory: valid UTF-8 comes back byte for byte,
 * CRLF included, and each refusal has its own error code.
 */
#include "apply-patch/read_text_file.h"

#include <gtest/gtest.h>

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

  // The byte C3 opens a two-byte sequence, which "(" cannot continue.
  testing::write_file(path, "ok\n\xC3(");
  EXPECT_EQ(read_text_file(path).error(), std::errc::illegal_byte_sequence);
  EXPECT_EQ(read_text_file(dir.path() / "none").error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(read_text_file(dir.path()).error(), std::errc::is_a_directory);

  // Size zero still succeeds.
  testing::write_file(path, "");
  EXPECT_EQ(read_text_file(path), "");
}

}  // namespace
}  // namespace tavolen::apply_patch
