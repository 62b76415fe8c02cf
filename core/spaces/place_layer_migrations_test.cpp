/*
 * Runs the boot migration on real folder trees and a database in a scratch directory, then checks
 * what it leaves behind. plant_place_tree writes a tree from a map and place_tree_of reads it back
 * in the same form, so one equality compares a whole vault and catches stray as well as lost
 * files. The PlaceLayer fixture holds the root, the database and the managers that start() works
 * on. Its tests plant folders and rows first, call start(), and only then read the tree or the
 * tables. The last test needs no database and calls has_markdown_entry directly.
 */
#include "core/spaces/place_layer_migrations.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/projects/ongoing_project.h"
#include "core/projects/projects_manager.h"
#include "core/testing/db_fixture.h"
#include "testing/temp_dir.h"

namespace tavolen::core::spaces {
namespace {

namespace fs = std::filesystem;
using storage::testing_support::exec;
using storage::testing_support::rows;

// A tree as text: "a/b.md" -> content, "dir/" -> an empty folder, "link" ->
// "@target" for a symbolic link. A profile ("space.md", "overview.md") reads
// as "title=<its title>" when it has one.
using PlaceTree = std::map<std::string, std::string>;

// Writes the entries of `tree` under `root`. A link's target goes in as written, relative to the
// link's own folder, and need not exist yet: the map's order plants "personal/link" before the
// "notes.md" it points to. Content given for a "dir/" entry is ignored.
void plant_place_tree(const fs::path& root, const PlaceTree& tree) {
  for (const auto& [path, content] : tree) {
    const fs::path at = root / path;
    if (path.ends_with('/')) {
      fs::create_directories(at);
      continue;
    }
    // Parents are made on demand, so a tree needs to name a folder by itself only when it is to be
    // empty.
    fs::create_directories(at.parent_path());
    if (content.starts_with('@')) {
      fs::create_symlink(content.substr(1), at);
    } else if (content.starts_with("title=")) {
      // The title goes into YAML frontmatter, where profile_title finds it again: "title=Old" is
      // written as the lines "---", "title: Old" and "---".
      std::ofstream(at) << "---\ntitle: " << content.substr(6) << "\n---\n";
    } else {
      std::ofstream(at) << content;
    }
  }
}

// Reduces a profile to its title, so that a comparison does not depend on the other frontmatter
// lines or on quoting. Text without a title line comes back whole; the search needs a line break
// before "title: ", which the opening "---" line provides.
std::string profile_title(const std::string& text) {
  const auto at = text.find("\ntitle: ");
  if (at == std::string::npos) return text;
  // The searched text is 8 characters long. For a planted title "Work" it is found at 3, so the
  // value starts at 11, the next line break is at 15 and the length is 15 - 3 - 8 = 4. With no
  // further line break the length is huge and substr stops at the end of the text.
  auto title = text.substr(at + 8, text.find('\n', at + 8) - at - 8);
  // A title in single quotes has to equal the plain one: 'Loft' with its quotes is 6 characters,
  // of which the 4 after the first are kept.
  if (title.size() >= 2 && title.front() == '\'') title = title.substr(1, title.size() - 2);
  return "title=" + title;
}

// Reads a tree back in the form plant_place_tree takes. A folder with entries shows only through
// them, while an empty one gets its own key, so an unexpected empty folder is a difference too.
PlaceTree place_tree_of(const fs::path& root) {
  PlaceTree tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string relative = it->path().lexically_relative(root).string();
    // The database lies in the same root, so it and any top-level name that begins like it are
    // left out of the comparison.
    if (relative.starts_with("tavolen.db")) continue;
    // Links are tested first because is_directory() follows them. In the first case "link" ends up
    // pointing to a notes.md that has moved into the library, and it must still be listed as a
    // link.
    if (it->is_symlink()) {
      tree[relative] = "@" + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      if (fs::is_empty(it->path())) tree[relative + "/"] = "";
    } else {
      std::ifstream in(it->path());
      std::stringstream text;
      text << in.rdbuf();
      const auto name = it->path().filename();
      tree[relative] =
          name == "space.md" || name == "overview.md" ? profile_title(text.str()) : text.str();
    }
  }
  return tree;
}

// The files and links of a tree, without its empty folders.
PlaceTree files_of(PlaceTree tree) {
  // `tree` is a copy, so the caller's map keeps its folder entries.
  std::erase_if(tree, [](const auto& entry) { return entry.first.ends_with('/'); });
  return tree;
}

// One row of the `spaces` table as add_rows inserts it. The tests fill the members by position and
// leave out the status for an active space, so the order of the members matters.
struct Row {
  std::string slug;
  std::string path;  // "" for none; else relative to the scratch root
  std::string origin;
  std::string status = "active";
};

// Gives a test its own root with an empty spaces folder, an open database and the managers built
// on both. The database file lies beside "vault", not in it, so a test can wipe the vault while
// the database stays open.
class PlaceLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Links in the scratch path are resolved once here, so that stored paths and the paths a test
    // expects are spelled alike.
    root_ = fs::canonical(scratch_.path());
    spaces_root_ = root_ / "vault" / "spaces";
    fs::create_directories(spaces_root_);
    auto db = storage::Db::open(root_ / "tavolen.db");
    // A failed open ends SetUp before `*db` is used, and GoogleTest then skips the test body,
    // which would find null managers.
    ASSERT_TRUE(db.has_value()) << db.error().to_string();
    db_ = std::make_unique<storage::Db>(std::move(*db));
    spaces_ = std::make_unique<SpacesManager>(spaces_root_, *db_);
    projects_ = std::make_unique<projects::ProjectsManager>(spaces_root_, *db_);
  }

  void add_rows(const std::vector<Row>& added) const {
    for (const Row& row : added) {
      // An empty Row path is stored as SQL NULL, not as an empty string; any other is made
      // absolute, so "outside/ext" is stored as that folder under the scratch root.
      const std::string path = row.path.empty() ? "NULL" : "'" + (root_ / row.path).string() + "'";
      exec(*db_, "INSERT INTO spaces(slug, status, created_at, path, origin) VALUES ('" + row.slug +
                     "', '" + row.status + "', 1, " + path + ", '" + row.origin + "')");
    }
  }

  // Runs the boot migration once on the fixture's state. A second call works on what the first one
  // left, which is how a restart is tested.
  void start() const {
    migrate_spaces_at_boot(*spaces_, root_ / "vault", [this](std::string_view space) {
      return projects::ongoing_project_root(*projects_, space);
    });
  }

  // Each row comes back as one string with its columns joined by "|", so an empty last column
  // leaves a trailing bar.
  std::vector<std::string> sql(const std::string& query) const { return rows(*db_, query); }

  // Members are destroyed in reverse order, so the managers go before the database they were built
  // on, and the scratch folder goes last.
  tavolen::testing::TempDir scratch_;
  fs::path root_, spaces_root_;
  // Filled by SetUp, which a test body runs only after.
  std::unique_ptr<storage::Db> db_;
  std::unique_ptr<SpacesManager> spaces_;
  std::unique_ptr<projects::ProjectsManager> projects_;
};

// Each case plants a vault, starts twice and compares: the whole tree after the first start, the
// files and the recorded keys after the second.
TEST_F(PlaceLayer, StartsBringEveryStateIntoTheCurrentLayoutAndASecondChangesNothing) {
  struct Case {
    std::string name;
    std::vector<Row> rows;
    std::vector<std::string> keys;     // app_state keys set before the start
    std::vector<std::string> ongoing;  // spaces with an "ongoing" project row
    PlaceTree before;
    PlaceTree after;
    // Sorted by key, as the query below returns them.
    std::vector<std::string> keys_after;
  };
  // The cases differ in what marks the conversion as done: nothing, its marker file, or the keys.
  // With the marker file, "work" keeps its overview.md and, having no library, is swept, while
  // "kept" has one already and keeps loose.md in its root. With the keys, nothing is swept and no
  // marker file appears, but tasks still move: a.md is taken in the project, so the incoming "new"
  // lands as a-2.md and "old" stays as it was.
  const std::vector<Case> cases{
      {"legacy: the full conversion",
       {{"ext", "outside/ext", "external_created"},
        {"imp", "outside/imp", "imported_in_place"},
        {"idle", "", "vault_managed", "archived"}},
       {},
       {},
       {{"vault/spaces/personal/overview.md", "title=Personal"},
        {"vault/spaces/personal/notes.md", "n"},
        {"vault/spaces/personal/dup.md", "root copy"},
        {"vault/spaces/personal/library/dup.md", "library copy"},
        {"vault/spaces/personal/folder/deep.md", "d"},
        {"vault/spaces/personal/projects/plan/", ""},
        {"vault/spaces/personal/.hidden", "h"},
        {"vault/spaces/personal/link", "@notes.md"},
        {"vault/spaces/personal/.tavolen/tasks/a.md", "a"},
        {"vault/spaces/personal/.tavolen/tasks/.archive/b.md", "b"},
        {"vault/spaces/personal/.tavolen/tasks/c.json", "c"},
        {"vault/spaces/old/project.md", "title=Old"},
        {"vault/spaces/jsononly/space.md", "title=Json"},
        {"vault/spaces/jsononly/.tavolen/tasks/t.json", "t"},
        {"vault/spaces/idle/space.md", "title=Idle"},
        {"vault/spaces/idle/loose.md", "l"},
        {"vault/spaces/idle/.tavolen/tasks/i.md", "i"},
        {"vault/spaces/archived/gone/", ""},
        {"vault/spaces/.cache/", ""},
        {"outside/ext/overview.md", "title=Ext"},
        {"outside/ext/loose.md", "e"},
        {"outside/ext/.tavolen/tasks/e.md", "e"},
        {"outside/imp/overview.md", "title=Imp"},
        {"outside/imp/loose.md", "i"},
        {"outside/imp/.tavolen/tasks/i.md", "i"}},
       {{"vault/spaces/.place-layer-migrated", "v1\n"},
        {"vault/spaces/.library-sweep-repaired", "v1\n"},
        // The default space retitled; its loose entries in the library,
        // except what the library has already, hidden entries and links.
        {"vault/spaces/personal/space.md", "title=Loft"},
        {"vault/spaces/personal/library/notes.md", "n"},
        {"vault/spaces/personal/dup.md", "root copy"},
        {"vault/spaces/personal/library/dup.md", "library copy"},
        {"vault/spaces/personal/library/folder/deep.md", "d"},
        {"vault/spaces/personal/projects/plan/", ""},
        {"vault/spaces/personal/.hidden", "h"},
        {"vault/spaces/personal/link", "@notes.md"},
        {"vault/spaces/personal/.tavolen/memory/", ""},
        // Every task file in the "Ongoing" project, once one is markdown.
        {"vault/spaces/personal/.tavolen/tasks/", ""},
        {"vault/spaces/personal/projects/ongoing/.tavolen/tasks/c.json", "c"},
        {"vault/spaces/personal/projects/ongoing/overview.md", "title=Ongoing"},
        {"vault/spaces/personal/projects/ongoing/.tavolen/tasks/a.md", "a"},
        {"vault/spaces/personal/projects/ongoing/.tavolen/tasks/.archive/b.md", "b"},
        // project.md became overview.md, then space.md.
        {"vault/spaces/old/space.md", "title=Old"},
        {"vault/spaces/old/.tavolen/tasks/.archive/", ""},
        {"vault/spaces/old/.tavolen/memory/", ""},
        // No markdown task: no project.
        {"vault/spaces/jsononly/space.md", "title=Json"},
        {"vault/spaces/jsononly/.tavolen/tasks/t.json", "t"},
        {"vault/spaces/jsononly/.tavolen/tasks/.archive/", ""},
        {"vault/spaces/jsononly/.tavolen/memory/", ""},
        // An archived space is swept but keeps its tasks.
        {"vault/spaces/idle/space.md", "title=Idle"},
        {"vault/spaces/idle/library/loose.md", "l"},
        {"vault/spaces/idle/.tavolen/tasks/i.md", "i"},
        {"vault/spaces/idle/.tavolen/tasks/.archive/", ""},
        {"vault/spaces/idle/.tavolen/memory/", ""},
        {"vault/spaces/archived/gone/", ""},
        {"vault/spaces/.cache/", ""},
        // A folder made elsewhere gives up its tasks, not its loose files.
        {"outside/ext/space.md", "title=Ext"},
        {"outside/ext/loose.md", "e"},
        {"outside/ext/.tavolen/memory/", ""},
        {"outside/ext/.tavolen/tasks/", ""},
        {"outside/ext/projects/ongoing/overview.md", "title=Ongoing"},
        {"outside/ext/projects/ongoing/.tavolen/tasks/e.md", "e"},
        {"outside/ext/projects/ongoing/.tavolen/tasks/.archive/", ""},
        // A folder imported where it lies only has its profile renamed.
        {"outside/imp/space.md", "title=Imp"},
        {"outside/imp/loose.md", "i"},
        {"outside/imp/.tavolen/tasks/i.md", "i"},
        {"outside/imp/.tavolen/tasks/.archive/", ""},
        {"outside/imp/.tavolen/memory/", ""}},
       {"library_sweep_repaired", "place_layer_migrated"}},
      {"converted by its marker file alone: the library repair, then the tasks",
       {},
       {},
       {},
       {{"vault/spaces/.place-layer-migrated", "v1\n"},
        {"vault/spaces/work/overview.md", "title=Work"},
        {"vault/spaces/work/loose.md", "w"},
        {"vault/spaces/work/.tavolen/tasks/t.md", "t"},
        {"vault/spaces/kept/space.md", "title=Kept"},
        {"vault/spaces/kept/library/", ""},
        {"vault/spaces/kept/loose.md", "k"}},
       {{"vault/spaces/.place-layer-migrated", "v1\n"},
        {"vault/spaces/.library-sweep-repaired", "v1\n"},
        {"vault/spaces/work/overview.md", "title=Work"},
        {"vault/spaces/work/library/loose.md", "w"},
        {"vault/spaces/work/.tavolen/memory/", ""},
        {"vault/spaces/work/.tavolen/tasks/", ""},
        {"vault/spaces/work/projects/ongoing/overview.md", "title=Ongoing"},
        {"vault/spaces/work/projects/ongoing/.tavolen/tasks/t.md", "t"},
        {"vault/spaces/work/projects/ongoing/.tavolen/tasks/.archive/", ""},
        {"vault/spaces/kept/space.md", "title=Kept"},
        {"vault/spaces/kept/library/", ""},
        {"vault/spaces/kept/loose.md", "k"},
        {"vault/spaces/kept/.tavolen/tasks/.archive/", ""},
        {"vault/spaces/kept/.tavolen/memory/", ""}},
       // The later-run path records only the repair.
       {"library_sweep_repaired"}},
      {"current by its keys alone: the tasks only, into the existing project",
       {{"work", "", "vault_managed"}},
       {"place_layer_migrated", "library_sweep_repaired"},
       {"work"},
       {{"vault/spaces/work/space.md", "title=Personal"},
        {"vault/spaces/work/loose.md", "w"},
        {"vault/spaces/work/.tavolen/tasks/a.md", "new"},
        {"vault/spaces/work/.tavolen/tasks/.archive/b.md", "b"},
        {"vault/spaces/work/.tavolen/tasks/.archive/keep/", ""},
        {"vault/spaces/work/projects/ongoing/overview.md", "title=Ongoing"},
        {"vault/spaces/work/projects/ongoing/.tavolen/tasks/a.md", "old"}},
       {{"vault/spaces/work/space.md", "title=Personal"},
        {"vault/spaces/work/loose.md", "w"},
        {"vault/spaces/work/.tavolen/memory/", ""},
        {"vault/spaces/work/.tavolen/tasks/", ""},
        {"vault/spaces/work/projects/ongoing/overview.md", "title=Ongoing"},
        {"vault/spaces/work/projects/ongoing/.tavolen/tasks/a.md", "old"},
        {"vault/spaces/work/projects/ongoing/.tavolen/tasks/a-2.md", "new"},
        // Folders are merged file by file: an empty one is not carried.
        {"vault/spaces/work/projects/ongoing/.tavolen/tasks/.archive/b.md", "b"}},
       {"library_sweep_repaired", "place_layer_migrated"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture. A marker file or key left by one case would mark the steps as
    // done for the next, so folders and rows are cleared first.
    fs::remove_all(root_ / "vault");
    fs::remove_all(root_ / "outside");
    exec(*db_, "DELETE FROM projects; DELETE FROM spaces; DELETE FROM app_state");
    // The spaces folder went with the vault, and SetUp does not run again between cases.
    fs::create_directories(spaces_root_);
    plant_place_tree(root_, c.before);
    add_rows(c.rows);
    // Only the project's row is inserted here; its folder has to come from the case's tree.
    for (const auto& space : c.ongoing) {
      exec(*db_, "INSERT INTO projects(space_slug, slug, name, created_at) VALUES ('" + space +
                     "', 'ongoing', 'Ongoing', 1)");
    }
    // The keys are set without their marker files, which shows that a key is enough by itself.
    for (const auto& key : c.keys) {
      exec(*db_, "INSERT INTO app_state(key, value) VALUES ('" + key + "', 'true')");
    }
    start();
    EXPECT_EQ(place_tree_of(root_), c.after);
    // Layout folders emptied by the first start come back; nothing moves.
    start();
    // Folders are left out here because the layout is created again at each start: an emptied
    // ".tavolen/tasks/" from the first run holds ".archive/" after the second, which would change
    // its key in the map.
    EXPECT_EQ(files_of(place_tree_of(root_)), files_of(c.after)) << "a second start";
    EXPECT_EQ(sql("SELECT key FROM app_state WHERE value='true' ORDER BY key"), c.keys_after);
  }
}

// Checks the rows rather than the files: which stored paths are re-pointed from "projects" to
// "spaces", and which folders become spaces.
TEST_F(PlaceLayer, StoredPathsFollowTheRenamedRootAndFoldersBecomeRows) {
  const fs::path vault = root_ / "vault";
  // "moved" lies under the old root and "rootself" is the old root itself, so both change. "twin"
  // must not: "projects2" begins with the same letters but is another path component. None of
  // these folders is planted, so only the stored paths are at work.
  add_rows({{"moved", "vault/projects/moved", "vault_managed"},
            {"rootself", "vault/projects", "external_created"},
            {"twin", "vault/projects2/twin", "external_created"},
            {"empty", "", "vault_managed"}});
  // add_rows stores NULL for an empty path, so the empty string has to be set afterwards.
  exec(*db_, "UPDATE spaces SET path='' WHERE slug='empty'");
  // Of these entries only "hand" gains a row: "archived" and ".trash" are passed over, "file.md"
  // is no folder, and "empty" has its row already.
  plant_place_tree(root_, {{"vault/spaces/hand/", ""},
                           {"vault/spaces/archived/", ""},
                           {"vault/spaces/.trash/", ""},
                           {"vault/spaces/file.md", "f"},
                           {"vault/spaces/empty/project.md", "title=Empty"}});

  start();

  EXPECT_EQ(sql("SELECT slug, status, origin, path FROM spaces ORDER BY slug"),
            (std::vector<std::string>{
                "empty|active|vault_managed|",
                "hand|active|vault_managed|" + (vault / "spaces" / "hand").string(),
                "moved|active|vault_managed|" + (vault / "spaces" / "moved").string(),
                "rootself|active|external_created|" + (vault / "spaces").string(),
                "twin|active|external_created|" + (vault / "projects2" / "twin").string()}));
  // An empty stored path is no path: the folder under the spaces root is
  // the space's, its legacy profile renamed twice.
  EXPECT_TRUE(fs::is_regular_file(spaces_root_ / "empty" / "space.md"));
  // The profile was renamed and not copied, so the old name is gone.
  EXPECT_FALSE(fs::exists(spaces_root_ / "empty" / "project.md"));
}

// A folder counts like a file, the case of the letters matters, and ".md" has no extension, since
// std::filesystem takes a name with only a leading dot as all stem.
TEST(MarkdownEntries, TheExtensionAfterTheLastDotIsExactlyMd) {
  tavolen::testing::TempDir scratch;
  struct Case {
    std::string entry;
    bool markdown;
  };
  for (const Case& c : std::vector<Case>{{"a.md", true},
                                         {"notes.v2.md", true},
                                         {"folder.md/", true},
                                         {".md", false},
                                         {"a.MD", false},
                                         {"a.mdx", false},
                                         {"a.md.json", false}}) {
    // The folder starts afresh for each case, so the answer depends on a single entry.
    fs::remove_all(scratch.path() / "d");
    plant_place_tree(scratch.path() / "d", {{c.entry, "x"}});
    EXPECT_EQ(has_markdown_entry(scratch.path() / "d"), c.markdown) << c.entry;
  }
  EXPECT_FALSE(has_markdown_entry(scratch.path() / "missing"));
}

}  // namespace
}  // namespace tavolen::core::spaces
