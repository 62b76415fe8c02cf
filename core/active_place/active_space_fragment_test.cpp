/*
 * Checks the exact text of body() against a database file and real folders. The fixture creates
 * the space "research" but does not activate it; the tests do that, then rewrite space.md or the
 * stored active project between calls. The first test keeps asking one fragment, which shows that
 * its answer follows the stored place and is not fixed at construction.
 */
#include "core/active_place/active_space_fragment.h"

#include <gtest/gtest.h>

#include "core/testing/db_fixture.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::active_place {
namespace {

namespace fs = std::filesystem;

class ActiveSpaceFragmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(scratch_.path());
    const fs::path spaces_root = root_ / "vault" / "spaces";
    fs::create_directories(spaces_root);
    db_.emplace(storage::Db::open(root_ / "tavolen.db").value());
    spaces_ = std::make_shared<spaces::SpacesManager>(spaces_root, *db_);
    projects_ = std::make_shared<projects::ProjectsManager>(spaces_root, *db_);
    ASSERT_TRUE(spaces_->create("research", "Research", std::nullopt));
    research_ = spaces_root / "research";
  }

  // Members are destroyed from last to first, so the managers go before the database, and the
  // database before the scratch folder that holds its file.
  tavolen::testing::TempDir scratch_;
  fs::path root_, research_;
  std::optional<storage::Db> db_;
  std::shared_ptr<spaces::SpacesManager> spaces_;
  std::shared_ptr<projects::ProjectsManager> projects_;
};

TEST_F(ActiveSpaceFragmentTest, DescribesTheActiveSpaceAndProject) {
  // with_projects() can be called only on a temporary or a moved fragment, hence the chained form.
  ActiveSpaceFragment fragment = ActiveSpaceFragment(spaces_).with_projects(projects_);
  EXPECT_EQ(fragment.marker(), "active_space");
  EXPECT_EQ(fragment.body(), std::nullopt) << "no active space";

  tavolen::testing::write_file(
      research_ / "space.md",
      "---\ntitle: Research\nicon: \xF0\x9F\x94\xAC\ngoal: Deep reading\nflavors: [analyst, "
      "writer]\n---\n");
  ASSERT_TRUE(spaces_->activate("research", std::nullopt));
  ASSERT_TRUE(projects_->create("research", "Thesis", false));
  tavolen::testing::write_file(research_ / "projects" / "thesis" / "overview.md",
                               "---\ngoal: Chapter outlines\n---\n");
  ASSERT_TRUE(projects_->store().set_active_project("research/thesis"));
  EXPECT_EQ(fragment.body(),
            "space: Research \xF0\x9F\x94\xAC\nvibe: Deep reading\nflavors: analyst, "
            "writer\nproject: Thesis \xE2\x80\x94 Chapter outlines");

  // Without the projects manager, or with a project of another space, no project line.
  EXPECT_EQ(ActiveSpaceFragment(spaces_).body(),
            "space: Research \xF0\x9F\x94\xAC\nvibe: Deep reading\nflavors: analyst, writer");
  // The setting is accepted though no space "other" was created here; the fragment drops it
  // because its space is not "research".
  ASSERT_TRUE(projects_->store().set_active_project("other/thesis"));
  EXPECT_EQ(fragment.body(),
            "space: Research \xF0\x9F\x94\xAC\nvibe: Deep reading\nflavors: analyst, writer");
}

TEST_F(ActiveSpaceFragmentTest, ABareSpaceIsJustItsName) {
  tavolen::testing::write_file(research_ / "space.md",
                               "---\nname: Bare\nicon: ''\nflavors: []\n---\n");
  ASSERT_TRUE(spaces_->activate("research", std::nullopt));
  EXPECT_EQ(ActiveSpaceFragment(spaces_).body(), "space: Bare");
  tavolen::testing::write_file(research_ / "space.md", "---\nname: Bare\ngoal: ''\n---\n");
  // An empty goal counts as set and keeps its line, unlike the empty icon and flavors above.
  EXPECT_EQ(ActiveSpaceFragment(spaces_).body(), "space: Bare\nvibe: ");
  // The space is still the active one, but its file no longer yields a profile, so there is no
  // text at all instead of a bare name.
  tavolen::testing::write_file(research_ / "space.md", "no profile");
  EXPECT_EQ(ActiveSpaceFragment(spaces_).body(), std::nullopt);
}

}  // namespace
}  // namespace tavolen::core::active_place
