/*
 * Checks replacement through the path-taking overloads: content split over several system calls,
 * content that is empty, and a destination whose directory is absent.
 */
#include "apply-patch/replace_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::apply_patch {
namespace {

// More chunks than one system call takes, some of them empty.
TEST(ReplaceFileTest, WritesManyPiecesInOrder) {
  testing::TempDir dir;
  const auto path = dir.path() / "out.txt";
  testing::write_file(path, "old");
  constexpr int kPieces = 3000;
  std::vector<std::string> owned;
  owned.reserve(kPieces);
  // Every seventh piece is empty, 429 of the 3000. The other 2571 exceed two full batches of 1024,
  // so at least three writes must join up in order.
  for (int i = 0; i < kPieces; ++i) owned.push_back(i % 7 == 0 ? "" : std::to_string(i) + ",");
  const std::vector<std::string_view> chunks(owned.begin(), owned.end());
  std::string expected;
  for (const auto& chunk : owned) expected += chunk;

  ASSERT_TRUE(replace_file(path, chunks).has_value());
  EXPECT_EQ(testing::read_file(path), expected);
  // No chunks at all still replaces the file, leaving it empty.
  ASSERT_TRUE(replace_file(path, std::vector<std::string_view>{}).has_value());
  EXPECT_EQ(testing::read_file(path), "");
}

TEST(ReplaceFileTest, AMissingDirectoryIsAnError) {
  testing::TempDir dir;
  const auto written = replace_file(dir.path() / "no" / "f.txt", "x");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace tavolen::apply_patch
