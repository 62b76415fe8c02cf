/*
 * Checks that the helper leaves a regular file behind, and that a directory can be made neither in
 * its place nor beneath it.
 */
#include "testing/file_in_the_way.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace tavolen::testing {
namespace {

TEST(FileInTheWayTest, LeavesAPlainFileThatNoDirectoryCanReplace) {
  TempDir dir;
  const auto path = dir.path() / "plain-file";
  const std::error_code refused = put_file_in_the_way(path);
  EXPECT_EQ(refused, std::errc::not_a_directory) << refused.message();
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  std::error_code below;
  // A plain file cannot serve as a parent either.
  std::filesystem::create_directories(path / "below", below);
  EXPECT_EQ(below, std::errc::not_a_directory) << below.message();
}

}  // namespace
}  // namespace tavolen::testing
