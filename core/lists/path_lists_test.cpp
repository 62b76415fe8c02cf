/*
 * Checks the path helpers on made-up roots and on real files in temporary directories. The cases
 * pin how roots and requested paths are normalized, which roots survive once links are followed,
 * and what a directory listing shows. The last one adds the roots of stored spaces to a list that
 * already has an entry. Cases that touch the disk build their own directory, so they share no
 * state.
 */
#include "core/lists/path_lists.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/storage/db.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::lists {
namespace {

namespace fs = std::filesystem;
using workspace::WorkspaceState;

TEST(PathListsTest, RootsAreNormalizedAndResolvedInOrder) {
  // In the first root "." goes and "a/.." cancels out; in the second the doubled and the trailing
  // slash go.
  EXPECT_EQ(collect_normalized_roots({"/v/./a/../b", "/w//x/"}),
            (std::vector<fs::path>{"/v/b", "/w/x"}));
  const auto state = WorkspaceState::with_roots("/v", {"/v"});
  EXPECT_EQ(try_collect_resolved_patch_paths(state, {"a.md", "/v/b/../c.md"}).value(),
            (std::vector<fs::path>{"/v/a.md", "/v/c.md"}));
  // The second path ends the call, so the blank third one has no say in the error.
  const auto refused = try_collect_resolved_patch_paths(state, {"a.md", "../etc/passwd", " "});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), Error::Kind::Denied);
  EXPECT_EQ(refused.error().to_string(), "path escapes the workspace");
}

TEST(PathListsTest, RetainRootsDropsRootsThatLeadOutThroughLinks) {
  tavolen::testing::TempDir dir;
  // The canonical form takes links out of the temporary path itself, which leaves `escape` as the
  // only link in the roots below.
  const fs::path root = fs::canonical(dir.path());
  fs::create_directories(root / "v" / "inside");
  fs::create_directories(root / "out");
  fs::create_directory_symlink(root / "out", root / "v" / "escape");
  // `escape` lies under v by its text but points to out; `new` does not exist on disk and must
  // still stay.
  std::vector<fs::path> roots = {root / "v" / "inside", root / "v" / "escape", root / "v" / "new"};
  retain_roots(WorkspaceState::global(root / "v"), roots);
  EXPECT_EQ(roots, (std::vector<fs::path>{root / "v" / "inside", root / "v" / "new"}));
}

TEST(PathListsTest, DirEntriesMarkFoldersAndHideDotNames) {
  tavolen::testing::TempDir dir;
  fs::create_directories(dir.path() / "sub");
  fs::create_directories(dir.path() / ".hidden-dir");
  tavolen::testing::write_file(dir.path() / "plain.md", "x");
  tavolen::testing::write_file(dir.path() / ".hidden", "x");
  tavolen::testing::write_file(dir.path() / "bad\xFF", "x");
  fs::create_directory_symlink(dir.path() / "sub", dir.path() / "link");
  auto entries = collect_dir_entries(dir.path()).value();
  // The system's listing order is not fixed, so the names are sorted before the comparison.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"bad\xEF\xBF\xBD", "link", "plain.md", "sub/"}));
  EXPECT_EQ(collect_dir_entries(dir.path() / "missing").error().kind(), Error::Kind::Io);
}

TEST(PathListsTest, FsResolveMatchesAppendEverySpaceRoot) {
  tavolen::testing::TempDir dir;
  const fs::path spaces_root = dir.path() / "vault" / "spaces";
  fs::create_directories(spaces_root);
  const auto db = storage::Db::open(dir.path() / "tavolen.db").value();
  const spaces::SpacesManager spaces(spaces_root, db);
  ASSERT_TRUE(spaces.create("a", "A", std::nullopt));
  ASSERT_TRUE(spaces.create_at("b", "B", std::nullopt, dir.path() / "b",
                               spaces::SpaceOrigin::ExternalCreated));
  std::vector<fs::path> roots = {dir.path() / "vault"};
  ASSERT_TRUE(collect_fs_resolve_matches(roots, spaces));
  EXPECT_EQ(roots,
            (std::vector<fs::path>{dir.path() / "vault", spaces_root / "a", dir.path() / "b"}));
}

}  // namespace
}  // namespace tavolen::core::lists
