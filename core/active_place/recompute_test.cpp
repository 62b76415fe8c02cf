/*
 * Checks which workspace state follows from the stored active place, from boot through changed
 * settings, deleted folders and damaged values. The fixture sets up two spaces, "work" inside the
 * vault and "mine" imported from a folder beside it, each with one project, and activates neither.
 * The tests then alter the settings or the disk and call recompute(), because the shared state
 * does not move by itself.
 */
#include "core/active_place/recompute.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/testing/db_fixture.h"
#include "testing/temp_dir.h"

namespace tavolen::core::active_place {
namespace {

namespace fs = std::filesystem;
using storage::testing_support::exec;
using workspace::WorkspaceState;

class RecomputeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(scratch_.path());
    vault_ = root_ / "vault";
    fs::create_directories(vault_ / "spaces");
    db_ = std::make_unique<storage::Db>(storage::Db::open(root_ / "tavolen.db").value());
    spaces_ = std::make_unique<spaces::SpacesManager>(vault_ / "spaces", *db_);
    projects_ = std::make_unique<projects::ProjectsManager>(vault_ / "spaces", *db_);
    ASSERT_TRUE(spaces_->create("work", "Work", std::nullopt));
    ASSERT_TRUE(spaces_->import("mine", "Mine", make_dir(root_ / "mine")));
    ASSERT_TRUE(projects_->create("work", "Plan", false));
    ASSERT_TRUE(projects_->create("mine", "Paper", false));
    work_ = vault_ / "spaces" / "work";
    // Booted last, once spaces and projects exist; with none of them active the result is still
    // the vault-wide state.
    global_ = boot_global_workspace(vault_, *spaces_, projects_.get());
  }
  static fs::path make_dir(const fs::path& path) {
    fs::create_directories(path);
    return path;
  }
  // Passing false hands over a null projects manager, so the result stops at the space even when a
  // project is active.
  WorkspaceState recomputed(bool with_projects = true) {
    recompute(*global_, vault_, *spaces_, with_projects ? projects_.get() : nullptr);
    return global_->read();
  }
  void set(const std::string& key, const std::string& value) {
    // Writes the setting past the managers, so that tests can store values that activation might
    // not accept. Key and value are pasted into the SQL and must not contain a single quote.
    exec(*db_,
         "INSERT OR REPLACE INTO app_state(key, value) VALUES ('" + key + "', '" + value + "')");
  }

  tavolen::testing::TempDir scratch_;
  fs::path root_, vault_, work_;
  std::unique_ptr<storage::Db> db_;
  std::unique_ptr<spaces::SpacesManager> spaces_;
  std::unique_ptr<projects::ProjectsManager> projects_;
  std::shared_ptr<workspace::SharedWorkspace> global_;
};

TEST_F(RecomputeTest, FollowsTheActivePlace) {
  EXPECT_EQ(global_->read(), WorkspaceState::global(vault_)) << "no active space at boot";
  set("active_space", "");
  EXPECT_EQ(recomputed(), WorkspaceState::global(vault_));

  ASSERT_TRUE(spaces_->activate("work", std::nullopt));
  EXPECT_EQ(recomputed(), WorkspaceState::space_guarded(vault_, work_, "work"));

  set("active_project", "work/plan");
  EXPECT_EQ(recomputed(),
            WorkspaceState::nested_guarded(vault_, work_, work_ / "projects" / "plan", "work"));
  // The active project is still "work/plan" here; leaving out the manager alone widens the state.
  EXPECT_EQ(recomputed(false), WorkspaceState::space_guarded(vault_, work_, "work"));

  // A project of another space is ignored; so is one whose folder is gone.
  set("active_project", "mine/paper");
  EXPECT_EQ(recomputed(), WorkspaceState::space_guarded(vault_, work_, "work"));
  set("active_project", "work/plan");
  // The setting still names the project, so this isolates the check for its folder.
  fs::remove_all(work_ / "projects" / "plan");
  EXPECT_EQ(recomputed(), WorkspaceState::space_guarded(vault_, work_, "work"));

  // With the space's folder gone as well, the fallback skips the space and reaches the vault.
  fs::remove_all(work_);
  EXPECT_EQ(recomputed(), WorkspaceState::global(vault_));
}

TEST_F(RecomputeTest, AnImportedSpaceIsUnguarded) {
  ASSERT_TRUE(spaces_->activate("mine", std::nullopt));
  EXPECT_EQ(recomputed(), WorkspaceState::project(vault_, root_ / "mine"));
  set("active_project", "mine/paper");
  EXPECT_EQ(recomputed(),
            WorkspaceState::nested(vault_, root_ / "mine", root_ / "mine" / "projects" / "paper"));
}

TEST_F(RecomputeTest, ADamagedActiveSpaceFallsBackToTheVault) {
  set("active_space", "../..");
  // Joined onto the spaces root, "../.." would lead to root_, a folder that exists, so the folder
  // check alone would accept it; the plain-name check is what stops it.
  EXPECT_EQ(recomputed(), WorkspaceState::global(vault_));
  set("active_space", "nosuch");
  // "nosuch" is a plain name, so here it is the missing folder that leads back to the vault.
  EXPECT_EQ(recomputed(), WorkspaceState::global(vault_));
  // Without its table the setting cannot be read at all, and a failed read counts as no active
  // space.
  exec(*db_, "DROP TABLE app_state");
  EXPECT_EQ(recomputed(), WorkspaceState::global(vault_));
}

TEST_F(RecomputeTest, ScopedAgentsKeepTheirStateWhenThePlaceChanges) {
  auto registry = workspace::WorkspaceRegistry::create(global_);
  const protocol::AgentId chat("agent:root:t1");
  const protocol::AgentId child("agent:child");
  ASSERT_TRUE(spaces_->activate("work", std::nullopt));
  recompute(*global_, vault_, *spaces_, projects_.get());
  // The child takes over the state the chat has at this moment, "work"; the chat has no state of
  // its own and goes on following the global one. After the switch to "mine" the two therefore
  // differ.
  registry->seed_from_parent(child, chat);
  ASSERT_TRUE(spaces_->activate("mine", std::nullopt));
  recompute(*global_, vault_, *spaces_, projects_.get());
  EXPECT_EQ(registry->resolve_for(chat), WorkspaceState::project(vault_, root_ / "mine"));
  EXPECT_EQ(registry->resolve_for(child), WorkspaceState::space_guarded(vault_, work_, "work"));
}

}  // namespace
}  // namespace tavolen::core::active_place
