/*
 * Drives ProjectsManager against a real database file and real folders in a temporary directory.
 * The fixture builds a vault with two spaces, each test calls the manager, and the outcome is
 * checked in up to three places: the returned value, the rows read back through sql(), and the
 * folders on disk. The active project is state shared by many operations, a "space/slug" text in
 * app_state, so the tests read it after each call that could clear or keep it. The last test feeds
 * malformed slugs to the operations and expects a refusal with the folders untouched.
 */
#include "core/projects/projects_manager.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/spaces/spaces_manager.h"
#include "core/testing/db_fixture.h"
#include "testing/temp_dir.h"
#include "testing/trash_home.h"
#include "testing/whole_file.h"

namespace tavolen::core::projects {
namespace {

namespace fs = std::filesystem;
using storage::testing_support::exec;
using storage::testing_support::rows;
using tavolen::testing::read_file;

// Writes the file, making its folder first.
void write_file(const fs::path& path, std::string_view text) {
  // Lets a test write into a place no call has made yet, such as the archived folder before the
  // first archive.
  fs::create_directories(path.parent_path());
  tavolen::testing::write_file(path, text);
}

// gtest builds a new fixture object for each test, so the folder, database and active setting
// never carry over between tests.
class ProjectsManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The delete test looks for folders in the trash, so a trash home has to be known first. A
    // fatal failure in SetUp makes gtest skip the test body.
    ASSERT_FALSE(tavolen::testing::trash_home().empty());
    // The temporary folder may itself be reached through a link. Resolving it here lets expected
    // paths compare equal to paths that were resolved on the way.
    root_ = fs::canonical(scratch_.path());
    spaces_root_ = root_ / "vault" / "spaces";
    fs::create_directories(spaces_root_);
    db_ = std::make_unique<storage::Db>(storage::Db::open(root_ / "tavolen.db").value());
    // Needed only to set up the spaces. With two of them a test can tell a rule that holds per
    // space from one that holds for the whole vault.
    spaces::SpacesManager spaces(spaces_root_, *db_);
    ASSERT_TRUE(spaces.create("work", "Work", std::nullopt));
    ASSERT_TRUE(spaces.create("home", "Home", std::nullopt));
    manager_ = std::make_unique<ProjectsManager>(spaces_root_, *db_);
    projects_ = spaces_root_ / "work" / "projects";
  }

  // Each row comes back as one string with its columns joined by "|", as in
  // "plan-3|agent_created".
  std::vector<std::string> sql(const std::string& query) const { return rows(*db_, query); }
  std::string active_setting() const {
    const auto found = sql("SELECT value FROM app_state WHERE key='active_project'");
    return found.empty() ? "<none>" : found.front();
  }
  // Writes through the store, so a test can put in values that name no real project. The ASSERT
  // here ends only this helper, not the calling test.
  void set_active(const std::string& value) {
    ASSERT_TRUE(manager_->store().set_active_project(value));
  }

  // Members are destroyed in reverse order: the manager first, then the database it was built on,
  // and the temporary folder last.
  tavolen::testing::TempDir scratch_;
  fs::path root_, spaces_root_, projects_;
  // Filled by SetUp, which a test body runs only after.
  std::unique_ptr<storage::Db> db_;
  std::unique_ptr<ProjectsManager> manager_;
};

// Calling error() on a success is undefined, so a success turns into a text that no expected
// message equals and the comparison fails readably.
std::string error_of(const auto& result) {
  return result.has_value() ? "<no error>" : result.error().to_string();
}

// The outcome of a call without its value.
template <class T>
std::expected<void, Error> discard(const std::expected<T, Error>& result) {
  // Dropping the value gives calls with different result types one common type, so their outcomes
  // can stand in a single vector.
  if (result) return {};
  return std::unexpected(result.error());
}

// Slugs are unique within a space, whatever the state of the project that holds them, and a taken
// slug gets the next number.
TEST_F(ProjectsManagerTest, CreateMakesUniqueSlugsFoldersAndOverview) {
  const auto first = manager_->create("work", "Plan", false);
  ASSERT_TRUE(first.has_value()) << error_of(first);
  EXPECT_EQ(*first, (Project{"work", "plan", "Plan", projects_ / "plan", false, false, true}));
  EXPECT_TRUE(fs::is_directory(projects_ / "plan" / ".tavolen" / "tasks" / ".archive"));
  EXPECT_TRUE(read_file(projects_ / "plan" / "overview.md").starts_with("---\ntype: project\n"));

  // Archiving moves the folder away but the row keeps its slug, so the next "plan" becomes plan-2
  // and "PLAN", lowercased, becomes plan-3.
  ASSERT_TRUE(manager_->archive("work", "plan"));
  EXPECT_EQ(manager_->create("work", "plan", false).value().slug, "plan-2");
  EXPECT_EQ(manager_->create("work", "PLAN", true).value().slug, "plan-3");
  // The home space has no project yet, so the plain slug is free there.
  EXPECT_EQ(manager_->create("home", "Plan", false).value().slug, "plan");
  // A name with nothing usable for a slug falls back to the fixed word "space".
  EXPECT_EQ(manager_->create("work", "!!!", false).value().slug, "space");
  // The folder of archived projects is never a project's own folder.
  EXPECT_EQ(manager_->create("work", "Archived", false).value().slug, "archived-2");
  EXPECT_EQ(sql("SELECT slug, origin FROM projects WHERE slug='plan-3'"),
            std::vector<std::string>{"plan-3|agent_created"});
  // A well-formed space slug that matches no space is "not found"; a malformed one is "invalid
  // params", as the last test shows.
  EXPECT_EQ(error_of(manager_->create("nospace", "x", false)),
            "not found: space not found: nospace");
}

// The folder is on disk before any row names it. Creating the project must not write the starting
// overview over the user's text.
TEST_F(ProjectsManagerTest, CreateReusesAFolderAndKeepsItsOverview) {
  write_file(projects_ / "draft" / "overview.md", "---\ngoal: mine\n---\nkept\n");
  ASSERT_TRUE(manager_->create("work", "Draft", false));
  EXPECT_EQ(read_file(projects_ / "draft" / "overview.md"), "---\ngoal: mine\n---\nkept\n");
}

// The description is the trimmed goal from the front matter. A blank goal, broken YAML or a
// missing file leaves it empty and is no error; only an unknown project is.
TEST_F(ProjectsManagerTest, GetReadsTheOverview) {
  ASSERT_TRUE(manager_->create("work", "Thesis", false));
  // YAML folds the line break inside the quotes into a space, so there are spaces at both ends to
  // trim.
  write_file(projects_ / "thesis" / "overview.md",
             "---\ngoal: '  Chapter outlines \n'\n---\nBody\n");
  const auto detail = manager_->get("work", "thesis").value();
  EXPECT_EQ(detail.description, "Chapter outlines");
  EXPECT_EQ(detail.overview_body, "Body\n");
  EXPECT_FALSE(detail.is_archived);

  write_file(projects_ / "thesis" / "overview.md", "---\ngoal: '   '\n---\n");
  EXPECT_EQ(manager_->get("work", "thesis").value().description, std::nullopt);
  // The unclosed list makes the front matter unreadable, yet the body after it is still returned.
  write_file(projects_ / "thesis" / "overview.md", "---\ngoal: [broken\n---\nB");
  EXPECT_EQ(manager_->get("work", "thesis").value().description, std::nullopt);
  EXPECT_EQ(manager_->get("work", "thesis").value().overview_body, "B");
  fs::remove(projects_ / "thesis" / "overview.md");
  EXPECT_EQ(manager_->get("work", "thesis").value().overview_body, std::nullopt);
  EXPECT_EQ(error_of(manager_->get("work", "nope")), "not found: project not found: work/nope");
  EXPECT_EQ(error_of(manager_->load("work", "nope")), "not found: project not found: work/nope");
}

// Created out of order, with the alphabetically first one archived: sorting by slug alone would
// give a, b, c instead of b, c, a.
TEST_F(ProjectsManagerTest, ListsActiveBeforeArchivedEachBySlug) {
  for (const char* name : {"b", "a", "c"}) ASSERT_TRUE(manager_->create("work", name, false));
  ASSERT_TRUE(manager_->archive("work", "a"));
  const std::vector<Project> listed = manager_->list("work").value();
  std::vector<std::string> slugs;
  slugs.reserve(listed.size());
  for (const Project& project : listed) slugs.push_back(project.slug);
  EXPECT_EQ(slugs, (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(listed.back().root, projects_ / "archived" / "a");
}

// Archiving clears the active setting only when it names that very project, and restoring does not
// make the project active again.
TEST_F(ProjectsManagerTest, ArchiveAndRestoreMoveTheFolderAndClearTheActiveProject) {
  ASSERT_TRUE(manager_->create("work", "plan", false));
  ASSERT_TRUE(manager_->create("work", "other", false));
  set_active("work/plan");
  ASSERT_TRUE(manager_->archive("work", "other"));
  EXPECT_EQ(active_setting(), "work/plan");
  ASSERT_TRUE(manager_->archive("work", "plan"));
  EXPECT_EQ(active_setting(), "");
  EXPECT_TRUE(fs::is_directory(projects_ / "archived" / "plan"));
  EXPECT_FALSE(fs::exists(projects_ / "plan"));
  EXPECT_TRUE(manager_->load("work", "plan").value().is_archived);

  ASSERT_TRUE(manager_->restore("work", "plan"));
  EXPECT_TRUE(fs::is_directory(projects_ / "plan" / ".tavolen"));
  EXPECT_EQ(active_setting(), "");
  EXPECT_EQ(sql("SELECT status FROM projects WHERE slug='plan'"),
            std::vector<std::string>{"active"});

  // Rows that do not exist: nothing to change, no error.
  EXPECT_TRUE(manager_->archive("work", "ghost"));
  EXPECT_TRUE(manager_->restore("work", "ghost"));
}

// The archive place already holds another folder, so nothing is moved or merged, but the row still
// changes state. The root that load reports follows from that state: archived/plan.
TEST_F(ProjectsManagerTest, ArchiveLeavesTheFolderWhenTheArchivePlaceIsTaken) {
  ASSERT_TRUE(manager_->create("work", "plan", false));
  write_file(projects_ / "archived" / "plan" / "old.md", "older");
  ASSERT_TRUE(manager_->archive("work", "plan"));
  EXPECT_TRUE(fs::is_directory(projects_ / "plan"));
  const Project project = manager_->load("work", "plan").value();
  EXPECT_TRUE(project.is_archived);
  EXPECT_EQ(project.root, projects_ / "archived" / "plan");
}

// The folder to trash depends on the state: projects/archived/old for the archived project,
// projects/keep for the active one.
TEST_F(ProjectsManagerTest, DeleteTrashesTheFolderOfEitherState) {
  ASSERT_TRUE(manager_->create("work", "keep", false));
  ASSERT_TRUE(manager_->create("work", "old", false));
  write_file(projects_ / "old" / "notes.md", "old notes");
  ASSERT_TRUE(manager_->archive("work", "old"));
  set_active("work/keep");

  ASSERT_TRUE(manager_->delete_project("work", "old"));
  EXPECT_FALSE(fs::exists(projects_ / "archived" / "old"));
  const auto trashed = tavolen::testing::trashed_from(projects_ / "archived" / "old");
  // FAIL returns from the test, so the dereference below is reached only with a value.
  if (!trashed) FAIL() << "the archived project is not in the trash";
  EXPECT_EQ(read_file(*trashed / "notes.md"), "old notes");
  EXPECT_EQ(active_setting(), "work/keep");

  ASSERT_TRUE(manager_->delete_project("work", "keep"));
  EXPECT_TRUE(tavolen::testing::trashed_from(projects_ / "keep").has_value());
  EXPECT_EQ(active_setting(), "");
  EXPECT_TRUE(sql("SELECT slug FROM projects").empty());
  // Deleting a project that never existed succeeds, as archiving and restoring one do.
  EXPECT_TRUE(manager_->delete_project("work", "never"));
}

// Without a slash there is no active project. "work/a/b" gives space "work" and slug "a/b", and
// "work/" gives an empty slug.
TEST_F(ProjectsManagerTest, TheActiveProjectSettingIsSplitAtItsFirstSlash) {
  const struct {
    const char* stored;
    std::optional<ProjectKey> active;
  } cases[] = {
      {"", std::nullopt},
      {"work", std::nullopt},
      {"work/", ProjectKey{"work", ""}},
      {"work/a/b", ProjectKey{"work", "a/b"}},
  };
  for (const auto& c : cases) {
    set_active(c.stored);
    EXPECT_EQ(manager_->active().value(), c.active) << c.stored;
  }
  set_active("work/plan");
  // The active project lies in this space, so it stays; clear_active_if below also keeps it,
  // because the slug differs.
  ASSERT_TRUE(manager_->deactivate_unless_space("work"));
  EXPECT_EQ(active_setting(), "work/plan");
  ASSERT_TRUE(manager_->clear_active_if("work", "other"));
  EXPECT_EQ(active_setting(), "work/plan");
  ASSERT_TRUE(manager_->deactivate_unless_space("home"));
  EXPECT_EQ(active_setting(), "");
}

// Only a project marked as made by an agent counts as a match. The user's project holds the slug
// "scratch", so the agent's gets scratch-2, and later calls find that one again.
TEST_F(ProjectsManagerTest, EnsureAgentProjectFindsOrMakesTheAgentsOwnProject) {
  ASSERT_TRUE(manager_->create("work", "Scratch", false));  // the user's, never taken
  const Project made = manager_->ensure_agent_project("work", "Scratch").value();
  EXPECT_EQ(made.slug, "scratch-2");
  EXPECT_TRUE(made.is_agent_created);
  EXPECT_EQ(manager_->ensure_agent_project("work", "Scratch").value(), made);

  // With the folder still there, a lost overview is written again.
  fs::remove(made.root / "overview.md");
  EXPECT_TRUE(manager_->ensure_agent_project("work", "Scratch"));
  EXPECT_TRUE(fs::exists(made.root / "overview.md"));

  // With the whole folder gone, the project is returned as it stands and the folder is not made
  // anew.
  fs::remove_all(made.root);
  const Project gone = manager_->ensure_agent_project("work", "Scratch").value();
  EXPECT_FALSE(gone.root_exists);
  EXPECT_FALSE(fs::exists(made.root));
}

// Project roots are compared with links resolved, and the deepest root that holds the path wins.
TEST_F(ProjectsManagerTest, TheInnermostProjectHoldingThePathBecomesActive) {
  ASSERT_TRUE(manager_->create("work", "outer", false));
  // Inserted by hand because create would make a real folder where the test needs a link.
  exec(*db_,
       "INSERT INTO projects(space_slug, slug, name, created_at) VALUES ('work', 'deep', 'D', 1)");
  // deep's folder lies inside outer's, reached through a link.
  fs::create_directories(projects_ / "outer" / "inner");
  fs::create_directory_symlink(projects_ / "outer" / "inner", projects_ / "deep");

  const fs::path inside = projects_ / "outer" / "inner" / "x.md";
  EXPECT_EQ(manager_->sync_inferred_active_from_path(inside).value(), (ProjectKey{"work", "deep"}));
  EXPECT_EQ(active_setting(), "work/deep");
  EXPECT_EQ(sql("SELECT last_active_at IS NOT NULL FROM projects WHERE slug='deep'"),
            std::vector<std::string>{"1"});

  // The same path again: the stored answer, no writes.
  exec(*db_, "UPDATE projects SET last_active_at=NULL");
  EXPECT_EQ(manager_->sync_inferred_active_from_path(inside).value(), (ProjectKey{"work", "deep"}));
  // The column was emptied just before, so a count of 0 proves the second call wrote no activity
  // time.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM projects WHERE last_active_at IS NOT NULL"),
            std::vector<std::string>{"0"});

  EXPECT_EQ(manager_->sync_inferred_active_from_path(projects_ / "outer" / "y.md").value(),
            (ProjectKey{"work", "outer"}));
  // A path in no project clears the active one, and the path is still stored as the last one
  // looked at.
  EXPECT_EQ(manager_->sync_inferred_active_from_path(root_ / "elsewhere.md").value(), std::nullopt);
  EXPECT_EQ(active_setting(), "");
  EXPECT_EQ(sql("SELECT value FROM app_state WHERE key='active_project_inferred_path'"),
            std::vector<std::string>{(root_ / "elsewhere.md").string()});
  EXPECT_EQ(manager_->sync_inferred_active_from_path(std::nullopt).value(), std::nullopt);

  // The row of outer remains, but its folder is gone, so it can no longer hold a path.
  fs::remove_all(projects_ / "outer");
  EXPECT_EQ(manager_->sync_inferred_active_from_path(projects_ / "outer" / "z.md").value(),
            std::nullopt);
}

// A space or slug must be a single path component. Joined to work/projects, "../../home" would
// name the folder of the home space.
TEST_F(ProjectsManagerTest, HostileSlugsNeverReachTheFileSystem) {
  ASSERT_TRUE(manager_->create("work", "victim", false));
  const std::pair<std::string, std::string> hostile[] = {
      {"work", ""},    {"work", "."},    {"work", ".."}, {"work", "../../home"},
      {"work", "a/b"}, {"..", "victim"}, {"", "victim"}, {"work/projects", "victim"},
      {"/", "victim"},
  };
  // In each pair exactly one part is bad, so the message must end with the slug when the space is
  // "work" and with the space otherwise.
  for (const auto& [space, slug] : hostile) {
    const std::vector<std::pair<std::string, std::expected<void, Error>>> results = {
        {"archive", discard(manager_->archive(space, slug))},
        {"restore", discard(manager_->restore(space, slug))},
        {"delete", discard(manager_->delete_project(space, slug))},
        {"load", discard(manager_->load(space, slug))},
        {"get", discard(manager_->get(space, slug))},
        {"root_of", discard(manager_->root_of(space, slug))},
        {"candidates", discard(manager_->promote_candidates(space, slug))},
        {"promote", discard(manager_->promote(space, slug, {"x"}, std::nullopt))},
    };
    for (const auto& [operation, result] : results) {
      ASSERT_FALSE(result.has_value()) << operation << " " << space << " " << slug;
      EXPECT_EQ(result.error().kind(), Error::Kind::InvalidParams) << operation;
      EXPECT_TRUE(result.error().text().ends_with("is not a single path component: " +
                                                  (space == "work" ? slug : space)))
          << operation << ": " << result.error().text();
    }
  }
  EXPECT_EQ(error_of(manager_->create("..", "x", false)),
            "invalid params: space slug is not a single path component: ..");
  EXPECT_EQ(error_of(manager_->list("../work")),
            "invalid params: space slug is not a single path component: ../work");
  // The folders the bad slugs could have reached are still in place, and no archive folder was
  // made beside them.
  EXPECT_TRUE(fs::is_directory(projects_ / "victim" / ".tavolen"));
  EXPECT_TRUE(fs::is_directory(spaces_root_ / "home"));
  EXPECT_FALSE(fs::exists(projects_ / "archived"));
  EXPECT_FALSE(fs::exists(spaces_root_ / "archived"));
}

}  // namespace
}  // namespace tavolen::core::projects
