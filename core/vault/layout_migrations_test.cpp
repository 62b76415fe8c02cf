/*
 * Checks the layout migrations and the tree moves beneath them on real directories. Most trees are
 * written as maps from path to content, laid out on disk, changed and read back in the same form,
 * so one comparison covers file contents, empty folders and links. Each test has its own
 * directory, named after the process and the test. The main table migrates each case twice, since
 * a vault in the current layout must come through another start unchanged.
 */
#include "core/vault/layout_migrations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/vault/tree_moves.h"

namespace tavolen::core::vault {
namespace {

namespace fs = std::filesystem;

// A tree as text: "a/b.md" -> content, "dir/" -> an empty folder, and
// "link" -> "@target" for a symbolic link.
using Tree = std::map<std::string, std::string>;

// Parent folders are made as needed, so a case lists just its leaves. A link's target is stored
// exactly as written after the @, and it need not exist.
void lay_out(const fs::path& root, const Tree& tree) {
  for (const auto& [path, content] : tree) {
    const fs::path at = root / path;
    if (path.ends_with('/')) {
      fs::create_directories(at);
    } else if (content.starts_with('@')) {
      fs::create_directories(at.parent_path());
      fs::create_symlink(content.substr(1), at);
    } else {
      fs::create_directories(at.parent_path());
      std::ofstream(at) << content;
    }
  }
}

// The tree under `root` in the same form; the default space's profile is
// shown as "<profile>" since its text comes from the templates.
Tree read_tree(const fs::path& root) {
  Tree tree;
  if (!fs::exists(root)) return tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string relative = it->path().lexically_relative(root).string();
    // Links are tested first because is_directory follows them: a link to a folder would otherwise
    // be listed as a folder.
    if (it->is_symlink()) {
      tree[relative] = "@" + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      // A folder with content gets no entry of its own, as the paths below it imply it.
      if (fs::is_empty(it->path())) tree[relative + "/"] = "";
    } else {
      std::ifstream in(it->path());
      std::stringstream text;
      text << in.rdbuf();
      tree[relative] = relative == "spaces/personal/overview.md" ? "<profile>" : text.str();
    }
  }
  return tree;
}

class VaultTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart and the test name keeps the tests of one run apart.
    // Removing the directory before use clears what a killed run with the same id may have left.
    base_ = fs::temp_directory_path() /
            ("tavolen-migrate-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    fs::create_directories(base_);
  }
  void TearDown() override { fs::remove_all(base_); }
  fs::path base_;
};

TEST_F(VaultTree, OlderLayoutsBecomeTheCurrentOneAndASecondStartChangesNothing) {
  struct Case {
    std::string name;
    Tree before, after;
  };
  // In the second case notes.md moves twice in one run: from global to the root, then as a loose
  // entry into the default space. In the fourth, the profile has already left the root when the
  // loose entries are collected, so no default space is made.
  const std::vector<Case> cases{
      {"root folders into the layout directory, colliding skills staying",
       {{"skills/a.md", "root"},
        {"skills/b.md", "b"},
        {".tavolen/skills/a.md", "layout"},
        {"workflows/w.yaml", "w"},
        {"knowledge/k.md", "k"},
        {"knowledge/empty/", ""}},
       {{".tavolen/skills/a.md", "layout"},
        {".tavolen/skills/b.md", "b"},
        {".tavolen/workflows/w.yaml", "w"},
        {".tavolen/memory/k.md", "k"},
        // The root skills folder kept its colliding file, so it is a loose
        // root entry the default space gathers.
        {"spaces/personal/skills/a.md", "root"},
        {"spaces/personal/overview.md", "<profile>"}}},
      {"the global place spread into the layout and the root",
       {{"global/.tavolen/tools/x.md", "x"}, {"global/memory/m.md", "m"}, {"global/notes.md", "n"}},
       {{".tavolen/skills/x.md", "x"},
        {".tavolen/memory/m.md", "m"},
        {"spaces/personal/notes.md", "n"},
        {"spaces/personal/overview.md", "<profile>"}}},
      {"a root profile while the layout has one goes to the default space",
       {{"profile.md", "old"}, {".tavolen/profile.md", "current"}},
       {{".tavolen/profile.md", "current"},
        {"spaces/personal/profile.md", "old"},
        {"spaces/personal/overview.md", "<profile>"}}},
      {"a root profile alone moves into the layout",
       {{"profile.md", "old"}, {"spaces/", ""}},
       {{".tavolen/profile.md", "old"}, {"spaces/", ""}}},
      {"projects become spaces and a default space is made",
       {{"projects/alpha/a.md", "a"}, {"spaces/beta/b.md", "b"}},
       {{"spaces/alpha/a.md", "a"},
        {"spaces/beta/b.md", "b"},
        {"spaces/personal/overview.md", "<profile>"}}},
      {"only kept root entries: no default space",
       {{"spaces/s/x.md", "x"},
        {"connectors/c.json", "c"},
        {".tavolen/memory/", ""},
        {".hidden", "h"},
        {"snapshots/1.json", "1"}},
       {{"spaces/s/x.md", "x"},
        {"connectors/c.json", "c"},
        {".tavolen/memory/", ""},
        {".hidden", "h"},
        {"snapshots/1.json", "1"}}},
      {"an existing default space gathers nothing",
       {{"spaces/personal/space.md", "p"}, {"loose.md", "l"}},
       {{"spaces/personal/space.md", "p"}, {"loose.md", "l"}}},
      {"a link inside a merged tree moves as a link",
       {{"skills/target.md", "t"}, {"skills/link.md", "@target.md"}, {"spaces/", ""}},
       {{".tavolen/skills/target.md", "t"},
        {".tavolen/skills/link.md", "@target.md"},
        {"spaces/", ""}}},
  };
  for (const Case& c : cases) {
    // The case's index in the vector names its root folder, so no two cases share a tree.
    const fs::path root = base_ / std::to_string(&c - cases.data());
    lay_out(root, c.before);
    migrate_vault_layout(Vault{root});
    EXPECT_EQ(read_tree(root), c.after) << c.name;
    // By now either spaces/personal exists or nothing at the root is loose, and each of these ends
    // the gathering step early.
    migrate_vault_layout(Vault{root});
    EXPECT_EQ(read_tree(root), c.after) << c.name << " (second start)";
  }
}

TEST_F(VaultTree, AMissingVaultStaysMissing) {
  // Every step has to look for its source before it makes a folder, or making the layout directory
  // would bring the vault into being.
  migrate_vault_layout(Vault{base_ / "none"});
  EXPECT_FALSE(fs::exists(base_ / "none"));
}

TEST_F(VaultTree, TheDefaultSpaceComesBackAfterItWasDeleted) {
  // There is no projects folder here: one loose note is enough to have the default space made.
  lay_out(base_, {{"spaces/", ""}, {"new-note.md", "n"}});
  migrate_vault_layout(Vault{base_});
  EXPECT_EQ(read_tree(base_), (Tree{{"spaces/personal/new-note.md", "n"},
                                    {"spaces/personal/overview.md", "<profile>"}}));
  // read_tree masks the text of this profile, so its title and description are checked on the file
  // itself.
  std::ifstream profile(base_ / "spaces/personal/overview.md");
  std::stringstream text;
  text << profile.rdbuf();
  EXPECT_NE(text.str().find("Personal"), std::string::npos);
  EXPECT_NE(text.str().find("Imported vault content — reorganize into spaces when ready."),
            std::string::npos);
}

TEST_F(VaultTree, UniqueDestinations) {
  lay_out(base_, {{"report.md", ""},
                  {"report-2.md", ""},
                  {".notes", ""},
                  {"a.tar.gz", ""},
                  {"dangling", "@nowhere"}});
  struct Case {
    std::string name, result;
  };
  // Numbers start at 2 and go before the last extension: report.md and report-2.md are both taken,
  // which gives report-3.md. A leading dot does not begin an extension, so .notes becomes
  // .notes-2, and a.tar.gz is split at its last dot.
  for (const Case& c : std::vector<Case>{{"report.md", "report-3.md"},
                                         {".notes", ".notes-2"},
                                         {"a.tar.gz", "a.tar-2.gz"},
                                         {"free.md", "free.md"},
                                         // A dangling link does not exist.
                                         {"dangling", "dangling"}}) {
    EXPECT_EQ(unique_destination(base_, c.name), base_ / c.result) << c.name;
  }
}

TEST_F(VaultTree, MergeRenamingGivesTakenNamesANumber) {
  lay_out(base_, {{"src/a.md", "new"}, {"src/sub/b.md", "b"}, {"dst/a.md", "old"}});
  // The incoming file is the one that gets the number, while dst/a.md keeps its name and text. The
  // merge leaves the source folders empty, so the clean-up after it removes src altogether.
  merge_move_renaming(base_ / "src", base_ / "dst");
  remove_empty_dirs(base_ / "src");
  EXPECT_EQ(read_tree(base_),
            (Tree{{"dst/a.md", "old"}, {"dst/a-2.md", "new"}, {"dst/sub/b.md", "b"}}));
}

TEST_F(VaultTree, RemoveEmptyDirsKeepsWhatHoldsSomething) {
  // The folder t/a goes along with its one empty child, so a folder has to be judged after what it
  // holds. The link stays although its target t/c is removed: a link counts as content, wherever
  // it points.
  lay_out(base_, {{"t/a/empty/", ""}, {"t/b/kept.md", "k"}, {"t/c/", ""}, {"t/link", "@c"}});
  remove_empty_dirs(base_ / "t");
  EXPECT_EQ(read_tree(base_), (Tree{{"t/b/kept.md", "k"}, {"t/link", "@c"}}));
}

// Across file systems a move copies; a copy that fails leaves no partial
// target behind and the source where it was.
TEST_F(VaultTree, AFailedCopyLeavesNoTornTarget) {
  // On Linux /dev/shm is normally a file system of its own, so a move from there to the temporary
  // directory cannot be a plain rename.
  const fs::path shm = fs::path("/dev/shm") / ("tavolen-move-" + std::to_string(::getpid()));
  fs::remove_all(shm);
  if (!fs::exists("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  lay_out(shm, {{"folder/a.md", "a"}});
  // The pipe is what makes the copy fail, being neither a regular file, a folder nor a link.
  ASSERT_EQ(::mkfifo((shm / "folder" / "pipe").c_str(), 0600), 0);
  EXPECT_FALSE(move_entry(shm / "folder", base_ / "folder"));
  EXPECT_FALSE(fs::exists(base_ / "folder"));
  EXPECT_TRUE(fs::exists(shm / "folder" / "a.md"));
  // A plain file crosses by copy and its source goes.
  lay_out(shm, {{"plain.md", "p"}});
  EXPECT_TRUE(move_entry(shm / "plain.md", base_ / "plain.md"));
  EXPECT_FALSE(fs::exists(shm / "plain.md"));
  EXPECT_EQ(read_tree(base_), (Tree{{"plain.md", "p"}}));
  // This directory lies outside base_, so TearDown does not reach it.
  fs::remove_all(shm);
}

}  // namespace
}  // namespace tavolen::core::vault
