/*
 * Runs the space life cycle against a real database file and real folders. Each test gets a fresh
 * scratch vault from the fixture, calls the manager, and then checks the result from outside it:
 * the returned value or exact error text, the folder tree, and the rows and settings read back
 * with plain SQL. States that the manager's own calls would not produce, such as an odd origin or
 * a row without a folder, are written straight into the tables or onto the disk first. Since the
 * error texts are compared word for word, rewording one in the manager means changing it here as
 * well.
 */
#include "core/spaces/spaces_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "core/testing/db_fixture.h"
#include "core/yaml/yaml_value.h"
#include "testing/captured_log.h"
#include "testing/temp_dir.h"
#include "testing/trash_home.h"
#include "testing/whole_file.h"

namespace tavolen::core::spaces {
namespace {

namespace fs = std::filesystem;
using storage::testing_support::exec;
using storage::testing_support::rows;
using tavolen::testing::read_file;

// Writes the file, making its folder first.
void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  // The full qualification matters: an unqualified call with these arguments would pick this very
  // function and recurse without end.
  tavolen::testing::write_file(path, text);
}

// A vault with its spaces root and a database, in a scratch directory on the
// same file system as the test process's Trash.
class SpacesManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes googletest skip the test body, so no test goes on to use an
    // empty db_ or manager_.
    ASSERT_FALSE(tavolen::testing::trash_home().empty());
    // Resolves symbolic links, so that expected texts built from root_ have one spelling even
    // where the temporary directory is reached through a link.
    root_ = fs::canonical(scratch_.path());
    vault_ = root_ / "vault";
    spaces_root_ = vault_ / "spaces";
    fs::create_directories(spaces_root_);
    auto db = storage::Db::open(root_ / "tavolen.db");
    ASSERT_TRUE(db.has_value()) << db.error().to_string();
    db_ = std::make_unique<storage::Db>(std::move(*db));
    // The manager takes its own copy of the handle; SQL run through db_ still sees what the
    // manager writes, and the other way round.
    manager_ = std::make_unique<SpacesManager>(spaces_root_, *db_);
  }

  // Gives one string per row, with the columns joined by "|" and a null column written as NULL, as
  // in "archived|NULL".
  std::vector<std::string> sql(const std::string& query) const { return rows(*db_, query); }
  std::string setting(const std::string& key) const {
    const auto found = sql("SELECT value FROM app_state WHERE key='" + key + "'");
    return found.empty() ? "<none>" : found.front();
  }

  // Members are destroyed in reverse order, so the manager and the database handle go before the
  // scratch directory that holds their files.
  tavolen::testing::TempDir scratch_;
  fs::path root_, vault_, spaces_root_;
  // Filled by SetUp, which a test body runs only after.
  std::unique_ptr<storage::Db> db_;
  std::unique_ptr<SpacesManager> manager_;
};

// Accepts an expected of any value type. A call that succeeds by mistake shows up as a readable
// mismatch with "<no error>", and error() is never called on a result that holds a value.
std::string error_of(const auto& result) {
  return result.has_value() ? "<no error>" : result.error().to_string();
}

// The outcome of a call without its value.
template <class T>
std::expected<void, Error> discard(const std::expected<T, Error>& result) {
  // For an expected without a value, the empty braces mean success.
  if (result) return {};
  return std::unexpected(result.error());
}

// Returns the top-level keys in document order, so callers can check their order as well as their
// presence. The document must begin with "---" and a newline, have a closing fence, and use text
// keys.
std::vector<std::string> frontmatter_keys(const std::string& document) {
  const auto end = document.find("\n---\n", 3);
  // Skips the 4 characters of the opening fence and keeps the newline at `end`. For "---\na:
  // 1\n---\n" the search gives end = 8, so 5 characters from index 4 are taken: "a: 1\n".
  const auto mapping = yaml::yaml_mapping_from_str(document.substr(4, end - 3));
  std::vector<std::string> keys;
  for (const auto& [key, value] : mapping.value().entries()) keys.push_back(*key.as_text());
  return keys;
}

TEST_F(SpacesManagerTest, CreateLaysOutTheFolderProfileAndRow) {
  const auto space = manager_->create("Deep Work", "Deep Work", "Focus time");
  ASSERT_TRUE(space.has_value()) << error_of(space);
  // The slug is derived from the first argument, while the title comes back as the name and the
  // description as the goal.
  EXPECT_EQ(space->slug, "deep-work");
  EXPECT_EQ(space->name, "Deep Work");
  EXPECT_EQ(space->goal, "Focus time");
  const fs::path folder = spaces_root_ / "deep-work";
  for (const fs::path& dir :
       {folder / ".tavolen" / "tasks" / ".archive", folder / ".tavolen" / "memory"}) {
    EXPECT_TRUE(fs::is_directory(dir)) << dir;
  }
  EXPECT_TRUE(read_file(folder / "space.md").starts_with("---\ntype: space\n"));
  // last_active_at is still null because creating a space does not activate it.
  EXPECT_EQ(
      sql("SELECT slug, status, path, origin, last_active_at FROM spaces"),
      std::vector<std::string>{"deep-work|active|" + folder.string() + "|vault_managed|NULL"});
  EXPECT_EQ(manager_->memory_dir("deep-work").value(), folder / ".tavolen" / "memory");
}

TEST_F(SpacesManagerTest, CreatingAgainResetsTheRowKeepsTheProfileAndTheProjects) {
  ASSERT_TRUE(manager_->create("work", "Work", std::nullopt));
  write_file(spaces_root_ / "work" / "space.md", "---\ntitle: Mine\n---\nmy notes\n");
  // Gives each column a value that a reset must change. With created_at at 1, the later
  // `created_at > 1` yields 1 only if a new time was written.
  exec(*db_, "UPDATE spaces SET status='archived', last_active_at=5, created_at=1");
  exec(*db_,
       "INSERT INTO projects(space_slug, slug, name, created_at) VALUES ('work', 'p', 'P', 1)");

  const auto again = manager_->create("work", "Other", std::nullopt);
  ASSERT_TRUE(again.has_value()) << error_of(again);
  // The profile on disk wins over the title passed in, so "Other" appears nowhere.
  EXPECT_EQ(again->name, "Mine");
  EXPECT_EQ(again->body, "my notes\n");
  EXPECT_EQ(sql("SELECT status, last_active_at, created_at > 1 FROM spaces"),
            std::vector<std::string>{"active|NULL|1"});
  // Deleting a space's row takes its projects along, so this would fail if the reset were done by
  // deleting the row and inserting a new one.
  EXPECT_EQ(sql("SELECT slug FROM projects"), std::vector<std::string>{"p"});
}

TEST_F(SpacesManagerTest, CreateAtChecksWhereTheFolderMayBe) {
  const fs::path outside = root_ / "elsewhere";
  EXPECT_EQ(
      error_of(manager_->create_at("x", "X", std::nullopt, outside, SpaceOrigin::VaultManaged)),
      "invalid params: refusing to create a vault space outside " + spaces_root_.string() + ": " +
          outside.string());
  // As text this path starts with the spaces root, but it resolves to vault/x. A mere prefix
  // comparison would let it through. The message repeats the path as given, with the ".." still in
  // it.
  EXPECT_EQ(error_of(manager_->create_at("x", "X", std::nullopt, spaces_root_ / ".." / "x",
                                         SpaceOrigin::VaultManaged)),
            "invalid params: refusing to create a vault space outside " + spaces_root_.string() +
                ": " + (spaces_root_ / ".." / "x").string());
  // The spaces root itself counts as inside, so the containment check is inclusive.
  EXPECT_TRUE(
      manager_->create_at("root", "Root", std::nullopt, spaces_root_, SpaceOrigin::VaultManaged));

  const fs::path empty = root_ / "empty";
  fs::create_directories(empty);
  // This folder is not empty, yet it is accepted because it already has a ".tavolen" directory.
  const fs::path with_layout = root_ / "with-layout";
  fs::create_directories(with_layout / ".tavolen");
  write_file(with_layout / "file.txt", "x");
  const fs::path only_hidden = root_ / "hidden";
  fs::create_directories(only_hidden);
  // A single hidden file is enough to make a folder count as not empty.
  write_file(only_hidden / ".DS_Store", "x");
  for (const fs::path& ok : {empty, root_ / "missing" / "deep", with_layout}) {
    EXPECT_TRUE(manager_->create_at("e", "E", std::nullopt, ok, SpaceOrigin::ExternalCreated))
        << ok;
  }
  EXPECT_EQ(error_of(manager_->create_at("h", "H", std::nullopt, only_hidden,
                                         SpaceOrigin::ExternalCreated)),
            "invalid params: " + only_hidden.string() +
                " already exists and is not empty \xE2\x80\x94 import it as a space instead");
  // The refusal comes before the layout is made, so the user's folder is left as it was.
  EXPECT_FALSE(fs::exists(only_hidden / ".tavolen"));
}

TEST_F(SpacesManagerTest, ImportKeepsTheUsersFolderAndProfile) {
  EXPECT_EQ(error_of(manager_->import("n", "N", root_ / "nowhere")),
            "not found: folder not found: " + (root_ / "nowhere").string());
  const fs::path mine = root_ / "My Notes";
  fs::create_directories(mine);
  // "overview.md" serves as the profile here: its `name` key supplies the space's name, the title
  // argument goes unused and no "space.md" is added.
  write_file(mine / "overview.md", "---\nname: Notes\n---\nbody\n");
  const auto space = manager_->import("My Notes", "ignored", mine);
  ASSERT_TRUE(space.has_value()) << error_of(space);
  EXPECT_EQ(space->name, "Notes");
  EXPECT_FALSE(fs::exists(mine / "space.md"));
  EXPECT_TRUE(fs::is_directory(mine / ".tavolen" / "memory"));
  EXPECT_EQ(manager_->origin_of("my-notes"), SpaceOrigin::ImportedInPlace);
}

TEST_F(SpacesManagerTest, RenameRetitlesAndKeepsKeyOrder) {
  // No row is inserted for this folder; renaming and loading need only the folder and its profile.
  const fs::path folder = spaces_root_ / "r";
  fs::create_directories(folder);
  write_file(folder / "space.md",
             "---\nname: Old\ndescription: d\ncreated_at: '2024'\n---\nbody stays\n");
  // Unquoted, the ": " and " #" in this title would change the meaning of the YAML, so reading it
  // back through load proves that it was written with proper quoting.
  ASSERT_TRUE(manager_->rename("r", "New: title # not a comment"));
  const std::string text = read_file(folder / "space.md");
  // The old `name` key is gone and `title` replaces it. created_at, formerly last, now stands
  // first, and the two new keys follow at the end.
  EXPECT_EQ(frontmatter_keys(text),
            (std::vector<std::string>{"created_at", "description", "title", "updated_at"}));
  EXPECT_TRUE(text.ends_with("---\nbody stays\n"));
  EXPECT_EQ(manager_->load("r").value().name, "New: title # not a comment");

  // Keys that already exist are updated where they stand. With `icon` still last, the result is
  // plainly not sorted by name.
  write_file(folder / "space.md", "---\ntitle: A\nupdated_at: x\nicon: i\n---\n");
  ASSERT_TRUE(manager_->rename("r", "B"));
  EXPECT_EQ(frontmatter_keys(read_file(folder / "space.md")),
            (std::vector<std::string>{"title", "updated_at", "icon"}));

  write_file(folder / "space.md", "no frontmatter");
  EXPECT_EQ(error_of(manager_->rename("r", "C")), "r: missing frontmatter");
}

TEST_F(SpacesManagerTest, LoadFallsBackToFieldByFieldAndWarns) {
  const fs::path folder = spaces_root_ / "loose";
  fs::create_directories(folder);
  write_file(folder / "space.md", "---\ntitle: Loose\nicon: [1, 2]\nflavors: [a, b]\n---\n");
  // Must exist before the load, or the warning would not be captured.
  tavolen::testing::CapturedLog log;
  const auto space = manager_->load("loose");
  ASSERT_TRUE(space.has_value()) << error_of(space);
  EXPECT_EQ(space->name, "Loose");
  EXPECT_EQ(space->icon, std::nullopt);
  EXPECT_EQ(space->flavors, (std::vector<std::string>{"a", "b"}));
  const auto lines = log.lines();
  // Fatal, because the next check indexes the first line.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("warning space loose: ignoring malformed profile field `icon`"))
      << lines[0];

  // The same kind of bad icon now fails the whole load, since this profile has no title either.
  write_file(folder / "space.md", "---\nicon: [1]\n---\n");
  EXPECT_TRUE(error_of(manager_->load("loose")).starts_with("parse loose frontmatter: "));
  write_file(folder / "space.md", "plain text");
  EXPECT_EQ(error_of(manager_->load("loose")), "loose: missing frontmatter");
  fs::remove(folder / "space.md");
  const auto missing = manager_->load("loose");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), Error::Kind::Io);
}

TEST_F(SpacesManagerTest, ListReportsEveryRowEvenWhenItsProfileIsGone) {
  ASSERT_TRUE(manager_->create("a", "Alpha", std::nullopt));
  ASSERT_TRUE(manager_->create("b", "Beta", std::nullopt));
  fs::remove(spaces_root_ / "b" / "space.md");
  // This row has no path and an unknown origin, so the listing must fall back to spaces_root/c and
  // to vault-managed. Its large created_at places it last in the oldest-first order.
  exec(*db_, "INSERT INTO spaces(slug, created_at, origin) VALUES ('c', 9999999999999, 'odd')");
  ASSERT_TRUE(manager_->activate("a", std::nullopt));

  const auto listed = manager_->list().value();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].name, "Alpha");
  EXPECT_TRUE(listed[0].active);
  EXPECT_TRUE(listed[0].root_exists);
  // Without a readable profile the slug stands in for the name, while root_exists stays true
  // because the folder itself is still there.
  EXPECT_EQ(listed[1].name, "b");
  EXPECT_TRUE(listed[1].root_exists);
  EXPECT_FALSE(listed[1].active);
  EXPECT_EQ(listed[2].name, "c");
  EXPECT_EQ(listed[2].path, spaces_root_ / "c");
  EXPECT_FALSE(listed[2].root_exists);
  EXPECT_EQ(listed[2].origin, SpaceOrigin::VaultManaged);
}

TEST_F(SpacesManagerTest, ArchiveAndRestoreMoveAVaultSpaceAndDeactivateIt) {
  ASSERT_TRUE(manager_->create("work", "Work", std::nullopt));
  // The inferred path is stored as given; it need not exist or lie inside the space.
  ASSERT_TRUE(manager_->activate("work", fs::path("/somewhere")));
  ASSERT_TRUE(manager_->archive("work"));
  const fs::path archived = spaces_root_ / "archived" / "work";
  EXPECT_TRUE(fs::is_directory(archived));
  EXPECT_FALSE(fs::exists(spaces_root_ / "work"));
  // The row's path has to follow the folder, since later lookups of the root go by the row.
  EXPECT_EQ(sql("SELECT status, path FROM spaces"),
            std::vector<std::string>{"archived|" + archived.string()});
  EXPECT_EQ(setting("active_space"), "");
  EXPECT_EQ(setting("active_space_inferred_path"), "");
  EXPECT_EQ(error_of(manager_->activate("work", std::nullopt)),
            "invalid params: cannot activate an archived space: work");

  ASSERT_TRUE(manager_->restore("work"));
  EXPECT_TRUE(fs::is_directory(spaces_root_ / "work" / ".tavolen"));
  EXPECT_EQ(sql("SELECT status, path FROM spaces"),
            std::vector<std::string>{"active|" + (spaces_root_ / "work").string()});
}

TEST_F(SpacesManagerTest, ArchiveOfAnImportedSpaceOnlyChangesTheRow) {
  const fs::path mine = root_ / "mine";
  fs::create_directories(mine);
  ASSERT_TRUE(manager_->import("mine", "Mine", mine));
  ASSERT_TRUE(manager_->archive("mine"));
  // An imported folder stays where the user keeps it, so the row's path is the same before and
  // after.
  EXPECT_TRUE(fs::is_directory(mine / ".tavolen"));
  EXPECT_EQ(sql("SELECT status, path FROM spaces"),
            std::vector<std::string>{"archived|" + mine.string()});
  ASSERT_TRUE(manager_->restore("mine"));
  EXPECT_EQ(sql("SELECT status, path FROM spaces"),
            std::vector<std::string>{"active|" + mine.string()});
}

TEST_F(SpacesManagerTest, RestoreMovesNothingWhenTheTargetIsTaken) {
  ASSERT_TRUE(manager_->create("work", "Work", std::nullopt));
  ASSERT_TRUE(manager_->archive("work"));
  // An empty directory is the telling case: a plain POSIX rename would replace it, so the existing
  // target has to be noticed before the move.
  fs::create_directories(spaces_root_ / "work");
  ASSERT_TRUE(manager_->restore("work"));
  EXPECT_TRUE(fs::is_directory(spaces_root_ / "archived" / "work" / ".tavolen"));
  EXPECT_EQ(sql("SELECT path FROM spaces"),
            std::vector<std::string>{(spaces_root_ / "work").string()});
}

TEST_F(SpacesManagerTest, DeleteTrashesTheFolderAndRemovesRowAndProjects) {
  ASSERT_TRUE(manager_->create("gone", "Gone", std::nullopt));
  write_file(spaces_root_ / "gone" / "notes.md", "keep me in the trash");
  exec(*db_,
       "INSERT INTO projects(space_slug, slug, name, created_at) VALUES ('gone', 'p', 'P', 1)");
  ASSERT_TRUE(manager_->activate("gone", std::nullopt));

  ASSERT_TRUE(manager_->delete_space("gone"));
  EXPECT_FALSE(fs::exists(spaces_root_ / "gone"));
  const auto trashed = tavolen::testing::trashed_from(spaces_root_ / "gone");
  // FAIL returns from the test, so the optional is dereferenced below only when it holds a path.
  if (!trashed) FAIL() << "the space's folder is not in the trash";
  EXPECT_EQ(read_file(*trashed / "notes.md"), "keep me in the trash");
  EXPECT_TRUE(sql("SELECT slug FROM spaces").empty());
  EXPECT_TRUE(sql("SELECT slug FROM projects").empty());
  EXPECT_EQ(setting("active_space"), "");
}

TEST_F(SpacesManagerTest, DeletingAnImportedSpaceTrashesOnlyItsLayoutDirectory) {
  const fs::path mine = root_ / "kept";
  fs::create_directories(mine);
  write_file(mine / "thesis.md", "mine");
  ASSERT_TRUE(manager_->import("kept", "Kept", mine));
  ASSERT_TRUE(manager_->delete_space("kept"));
  EXPECT_EQ(read_file(mine / "thesis.md"), "mine");
  // The "space.md" written by the import lies beside the user's own files, outside ".tavolen", and
  // so it survives the deletion.
  EXPECT_TRUE(fs::exists(mine / "space.md"));
  EXPECT_FALSE(fs::exists(mine / ".tavolen"));
  EXPECT_TRUE(tavolen::testing::trashed_from(mine / ".tavolen").has_value());
}

TEST_F(SpacesManagerTest, ActivateChecksTheRowAndTheFolder) {
  EXPECT_EQ(error_of(manager_->activate("none", std::nullopt)), "not found: space not found: none");
  // A row alone is not enough: with no path stored, the root falls back to spaces_root/ghost,
  // which does not exist.
  exec(*db_, "INSERT INTO spaces(slug, created_at) VALUES ('ghost', 1)");
  EXPECT_EQ(error_of(manager_->activate("ghost", std::nullopt)),
            "not found: space root is missing on disk: " + (spaces_root_ / "ghost").string());

  ASSERT_TRUE(manager_->create("work", "The Work", std::nullopt));
  // Seeds a value to show that activating without a path leaves the earlier one in place, whereas
  // the later call with a path overwrites it.
  ASSERT_TRUE(manager_->store().set_active_space_inferred_path("/before"));
  EXPECT_EQ(manager_->activate("work", std::nullopt).value(), "The Work");
  EXPECT_EQ(setting("active_space"), "work");
  EXPECT_EQ(setting("active_space_inferred_path"), "/before");
  EXPECT_EQ(sql("SELECT last_active_at IS NOT NULL FROM spaces WHERE slug='work'"),
            std::vector<std::string>{"1"});
  const std::optional<Space> active = manager_->active_space().value();
  if (!active) FAIL() << "no space is active";
  EXPECT_EQ(active->name, "The Work");

  ASSERT_TRUE(manager_->activate("work", fs::path("/now/here.md")));
  EXPECT_EQ(setting("active_space_inferred_path"), "/now/here.md");
  // Deactivating a space that is not the active one succeeds and changes nothing.
  ASSERT_TRUE(manager_->deactivate("other"));
  EXPECT_EQ(setting("active_space"), "work");
  ASSERT_TRUE(manager_->deactivate("work"));
  EXPECT_EQ(setting("active_space"), "");
  EXPECT_EQ(manager_->active_space().value(), std::nullopt);
}

TEST_F(SpacesManagerTest, ASlugWithBlanksAndCapitalsIsStillAPlainName) {
  // The place-layer migration registers folders under their own names.
  write_file(spaces_root_ / "My Notes" / "space.md", "---\ntitle: Notes\n---\n");
  exec(*db_, "INSERT INTO spaces(slug, created_at) VALUES ('My Notes', 1)");
  // The slug is looked up exactly as stored. Passing it through slugify would give "my-notes" and
  // miss the folder.
  EXPECT_EQ(manager_->load("My Notes").value().name, "Notes");
  EXPECT_EQ(manager_->activate("My Notes", std::nullopt).value(), "Notes");
  ASSERT_TRUE(manager_->archive("My Notes"));
  EXPECT_TRUE(fs::exists(spaces_root_ / "archived" / "My Notes" / "space.md"));
}

// Slugs that would name something other than one entry of the spaces root.
TEST_F(SpacesManagerTest, HostileSlugsNeverReachTheFileSystem) {
  ASSERT_TRUE(manager_->create("victim", "Victim", std::nullopt));
  // Lies in the vault next to the spaces root, where a slug of ".." would lead.
  write_file(vault_ / "precious.md", "x");
  const std::string hostile[] = {"", ".", "..", "../victim", "a/b", "/etc", "victim/.."};
  for (const std::string& slug : hostile) {
    // With a row present for each slug, the calls cannot fail merely because the space is unknown;
    // the slug check itself has to refuse them.
    exec(*db_, "INSERT OR IGNORE INTO spaces(slug, created_at) VALUES ('" + slug + "', 1)");
    // All seven calls run before any result is checked, and discard gives them one common type to
    // fit in the list.
    const std::vector<std::pair<std::string, std::expected<void, Error>>> results = {
        {"rename", discard(manager_->rename(slug, "T"))},
        {"archive", discard(manager_->archive(slug))},
        {"restore", discard(manager_->restore(slug))},
        {"delete", discard(manager_->delete_space(slug))},
        {"activate", discard(manager_->activate(slug, std::nullopt))},
        {"load", discard(manager_->load(slug))},
        {"memory_dir", discard(manager_->memory_dir(slug))},
    };
    for (const auto& [operation, result] : results) {
      ASSERT_FALSE(result.has_value()) << operation << " " << slug;
      EXPECT_EQ(result.error().to_string(),
                "invalid params: space slug is not a single path component: " + slug)
          << operation;
    }
  }
  EXPECT_TRUE(fs::is_directory(spaces_root_ / "victim" / ".tavolen"));
  EXPECT_EQ(read_file(vault_ / "precious.md"), "x");
  // Shows that archive refuses the slug before it creates its target directory.
  EXPECT_FALSE(fs::exists(spaces_root_ / "archived"));
  EXPECT_EQ(sql("SELECT status FROM spaces WHERE slug='victim'"),
            std::vector<std::string>{"active"});
  // The listing still shows the damaged rows, without looking at any folder.
  EXPECT_EQ(manager_->list().value().size(), 1u + std::size(hostile));
}

}  // namespace
}  // namespace tavolen::core::spaces
