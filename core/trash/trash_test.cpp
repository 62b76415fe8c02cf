/*
 * Runs move_to_trash on real files in a scratch directory and checks both sides of the move: the
 * source is gone, and the trash holds an entry for its original path. The last test covers the
 * failure result.
 */
#include "core/trash/trash.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "testing/trash_home.h"
#include "testing/whole_file.h"

namespace tavolen::core::trash {
namespace {

namespace fs = std::filesystem;

class TrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = tavolen::testing::trash_home();
    // An empty path means no trash home is available; the fatal assertion then keeps the test body
    // from running.
    ASSERT_FALSE(home_.empty());
    // Beside the data home, so both lie on one file system and the home
    // Trash is the one used.
    work_ = fs::canonical(scratch_.path());
  }

  fs::path home_;
  tavolen::testing::TempDir scratch_;
  fs::path work_;
};

TEST_F(TrashTest, AFolderLandsInTheTrashWithItsContent) {
  const fs::path folder = work_ / "old-space";
  fs::create_directories(folder / "notes");
  tavolen::testing::write_file(folder / "notes" / "a.md", "kept");

  ASSERT_TRUE(move_to_trash(folder).has_value());

  EXPECT_FALSE(fs::exists(folder));
  const auto trashed = tavolen::testing::trashed_from(folder);
  if (!trashed) FAIL() << "the folder is not in the trash";
  EXPECT_EQ(tavolen::testing::read_file(*trashed / "notes" / "a.md"), "kept");
}

TEST_F(TrashTest, AFolderReachedThroughALinkIsTrashedWhereItLies) {
  const fs::path real = work_ / "real-folder";
  fs::create_directories(real);
  tavolen::testing::write_file(real / "f.txt", "x");
  const fs::path link = work_ / "link-to-folder";
  fs::create_directory_symlink(real, link);

  ASSERT_TRUE(move_to_trash(link).has_value());

  // The target is checked, not the link: exists() follows links, so it would be false for a
  // dangling link too.
  EXPECT_FALSE(fs::exists(real));
  EXPECT_TRUE(tavolen::testing::trashed_from(real).has_value());
}

TEST_F(TrashTest, AMissingPathIsAnError) {
  // The path cannot be resolved, so it reaches the trash call unchanged and fails there.
  const auto result = move_to_trash(work_ / "never-there");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), Error::Kind::Internal);
  EXPECT_TRUE(result.error().text().starts_with("move to trash failed: ")) << result.error().text();
}

}  // namespace
}  // namespace tavolen::core::trash
