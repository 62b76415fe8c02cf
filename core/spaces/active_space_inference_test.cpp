/*
 * Runs the inference against a real database and real folders in a temporary directory. SetUp
 * creates four spaces, one nested inside another and two that share a folder, which gives the
 * tests a case for depth and one for ties. The tests check the returned slugs and, in places, what
 * was written to the app_state and spaces tables.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/spaces/spaces_manager.h"
#include "core/testing/db_fixture.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::spaces {
namespace {

namespace fs = std::filesystem;
using storage::testing_support::exec;
using storage::testing_support::rows;

class ActiveSpaceInferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary directory may itself be reached through a link; a canonical root keeps the
    // test's spelling equal to the resolved one.
    root_ = fs::canonical(scratch_.path());
    spaces_root_ = root_ / "vault" / "spaces";
    fs::create_directories(spaces_root_);
    db_ = std::make_unique<storage::Db>(storage::Db::open(root_ / "tavolen.db").value());
    manager_ = std::make_unique<SpacesManager>(spaces_root_, *db_);
    // outer holds inner's folder; twin-a and twin-b share one folder.
    ASSERT_TRUE(manager_->create("outer", "Outer", std::nullopt));
    ASSERT_TRUE(manager_->create_at("inner", "Inner", std::nullopt,
                                    spaces_root_ / "outer" / "nested", SpaceOrigin::VaultManaged));
    ASSERT_TRUE(manager_->create_at("twin-a", "A", std::nullopt, root_ / "twins",
                                    SpaceOrigin::ExternalCreated));
    ASSERT_TRUE(manager_->create_at("twin-b", "B", std::nullopt, root_ / "twins",
                                    SpaceOrigin::ExternalCreated));
  }

  // A failed call is reported and then reads as no slug.
  std::optional<std::string> sync(const fs::path& path) {
    auto synced = manager_->sync_inferred_active_from_path(path);
    EXPECT_TRUE(synced.has_value()) << synced.error().to_string();
    return synced.value_or(std::nullopt);
  }
  // Asks the database directly, not the manager; at(0) throws when no active space is stored.
  std::string active() const {
    return rows(*db_, "SELECT value FROM app_state WHERE key='active_space'").at(0);
  }

  tavolen::testing::TempDir scratch_;
  fs::path root_, spaces_root_;
  // Filled by SetUp, which a test body runs only after.
  std::unique_ptr<storage::Db> db_;
  // Declared after the database it is built on, so it is destroyed first.
  std::unique_ptr<SpacesManager> manager_;
};

TEST_F(ActiveSpaceInferenceTest, TheDeepestAndThenTheLaterSpaceWins) {
  // Both outer and inner hold this file; inner's root is one component deeper.
  EXPECT_EQ(sync(spaces_root_ / "outer" / "nested" / "doc.md"), "inner");
  EXPECT_EQ(sync(spaces_root_ / "outer" / "doc.md"), "outer");
  // The twins share one root and so have the same depth; twin-b, created second, is listed last.
  EXPECT_EQ(sync(root_ / "twins" / "x.md"), "twin-b");
  EXPECT_EQ(active(), "twin-b");
  EXPECT_EQ(rows(*db_, "SELECT last_active_at IS NOT NULL FROM spaces WHERE slug='twin-b'"),
            std::vector<std::string>{"1"});
}

TEST_F(ActiveSpaceInferenceTest, APathOutsideEverySpaceKeepsTheActiveSpace) {
  ASSERT_TRUE(manager_->activate("outer", std::nullopt));
  EXPECT_EQ(sync(root_ / "elsewhere" / "x.md"), "outer");
  EXPECT_EQ(active(), "outer");
  // The path is recorded even though no space matched it.
  EXPECT_EQ(rows(*db_, "SELECT value FROM app_state WHERE key='active_space_inferred_path'"),
            std::vector<std::string>{(root_ / "elsewhere" / "x.md").string()});
  EXPECT_EQ(manager_->sync_inferred_active_from_path(std::nullopt).value(), "outer");
}

TEST_F(ActiveSpaceInferenceTest, ArchivedOrMissingSpacesAreNeverInferred) {
  ASSERT_TRUE(manager_->archive("inner"));
  fs::remove_all(root_ / "twins");
  EXPECT_EQ(sync(spaces_root_ / "archived" / "inner" / "doc.md"), std::nullopt);
  // Only the folder was removed here; the spaces themselves were not archived.
  EXPECT_EQ(sync(root_ / "twins" / "x.md"), std::nullopt);
}

TEST_F(ActiveSpaceInferenceTest, TheSamePathTwiceIsNotEvaluatedAgain) {
  const fs::path doc = spaces_root_ / "outer" / "doc.md";
  EXPECT_EQ(sync(doc), "outer");
  // Even with the spaces changed in between, the stored answer stands.
  exec(*db_, "DELETE FROM spaces WHERE slug='outer'");
  // Evaluating again would no longer find outer. The slug comes from the stored active space,
  // because the path equals the recorded one.
  EXPECT_EQ(sync(doc), "outer");
}

TEST_F(ActiveSpaceInferenceTest, ProfileDocumentsNameTheirSpace) {
  ASSERT_TRUE(manager_->create("gone", "Gone", std::nullopt));
  ASSERT_TRUE(manager_->archive("gone"));
  EXPECT_EQ(manager_->profile_slug_for_path(spaces_root_ / "outer" / "space.md"), "outer");
  EXPECT_EQ(manager_->profile_slug_for_path(spaces_root_ / "outer" / "nested" / "overview.md"),
            "inner");
  // The first of the twins answers here, where the inference gives the last.
  EXPECT_EQ(manager_->profile_slug_for_path(root_ / "twins" / "space.md"), "twin-a");
  // The profile of an archived space still names it.
  EXPECT_EQ(manager_->profile_slug_for_path(spaces_root_ / "archived" / "gone" / "space.md"),
            "gone");
  EXPECT_EQ(manager_->profile_slug_for_path(spaces_root_ / "outer" / "notes.md"), std::nullopt);
  EXPECT_EQ(manager_->profile_slug_for_path(spaces_root_ / "outer" / ".tavolen" / "project.md"),
            std::nullopt);
  // The folder that holds the spaces is not itself the root of one.
  EXPECT_EQ(manager_->profile_slug_for_path(spaces_root_ / "space.md"), std::nullopt);
}

}  // namespace
}  // namespace tavolen::core::spaces
