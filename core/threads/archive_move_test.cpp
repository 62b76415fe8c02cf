#include "core/threads/archive_move.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::threads {
namespace {

TEST(NumberedName, NumbersTheStemAndKeepsEveryExtension) {
  EXPECT_EQ(numbered_name("th_x.jsonl", 1), "th_x-1.jsonl");
  EXPECT_EQ(numbered_name("th_x.jsonl.gz", 12), "th_x-12.jsonl.gz");
  EXPECT_EQ(numbered_name("plain", 2), "plain-2");
  EXPECT_EQ(numbered_name(".hidden", 3), ".hidden-3");
  EXPECT_EQ(numbered_name(".hidden.gz", 3), ".hidden-3.gz");
}

TEST(RenameWithoutReplacing, RefusesATakenNameAndKeepsBothFiles) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "a", "A");
  testing::write_file(dir.path() / "b", "B");
  auto refused = rename_without_replacing(dir.path() / "a", dir.path() / "b");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, std::errc::file_exists);
  EXPECT_EQ(testing::read_file(dir.path() / "a"), "A");
  EXPECT_EQ(testing::read_file(dir.path() / "b"), "B");

  ASSERT_TRUE(rename_without_replacing(dir.path() / "a", dir.path() / "c").has_value());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "a"));
  EXPECT_EQ(testing::read_file(dir.path() / "c"), "A");
}

TEST(MoveToFreeName, ReportsAMissingFile) {
  testing::TempDir dir;
  auto moved = move_to_free_name(dir.path() / "nope.jsonl", dir.path());
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error().code, std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace tavolen::core::threads
