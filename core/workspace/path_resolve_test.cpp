/*
 * Builds real links in a scratch folder and checks where paths through them lead. Covered are the
 * link budget at its exact limit, a cycle, names that do not exist yet, ".." inside a link's
 * target and a link to a missing file.
 */
#include "core/workspace/path_resolve.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace tavolen::core::workspace {
namespace {

namespace fs = std::filesystem;

class PathResolveTest : public ::testing::Test {
 protected:
  // Resolves the scratch folder first, so that links above it neither use up the budget nor alter
  // the expected paths.
  void SetUp() override {
    dir_ = fs::canonical(temp_.path());
    fs::create_directories(dir_ / "real");
  }

  // link0 -> link1 -> ... -> link{n-1} -> real
  void make_chain(int n) {
    for (int i = 0; i < n; ++i) {
      // Targets are relative and so resolve beside the link. With n = 16, link14 points to link15
      // and link15 to "real".
      const fs::path target =
          i + 1 < n ? fs::path("link" + std::to_string(i + 1)) : fs::path("real");
      fs::create_symlink(target, dir_ / ("link" + std::to_string(i)));
    }
  }

  tavolen::testing::TempDir temp_;
  fs::path dir_;
};

TEST_F(PathResolveTest, LinkBudgetAllowsFifteenSubstitutions) {
  make_chain(16);
  // Starting at link1 passes 15 links; starting at link0 passes 16.
  EXPECT_EQ(resolve_real_path(dir_ / "link1" / "f.md"), dir_ / "real" / "f.md");
  EXPECT_EQ(resolve_real_path(dir_ / "link0" / "f.md"), std::nullopt);
  // A budget of zero refuses even a path without links.
  EXPECT_EQ(resolve_symlinks(dir_ / "real", 0), std::nullopt);
}

TEST_F(PathResolveTest, LinkCycleGivesNone) {
  fs::create_symlink("b", dir_ / "a");
  fs::create_symlink("a", dir_ / "b");
  EXPECT_EQ(resolve_real_path(dir_ / "a" / "x"), std::nullopt);
}

TEST_F(PathResolveTest, MissingTailIsKept) {
  EXPECT_EQ(resolve_symlinks(dir_ / "real" / "new" / "f.md", kSymlinkBudget),
            dir_ / "real" / "new" / "f.md");
  EXPECT_EQ(canonicalize_existing(dir_ / "real" / "new" / "f.md"), dir_ / "real" / "new" / "f.md");
  // "real/new" does not exist, so neither does its "..", and only plain names may be missing.
  EXPECT_EQ(canonicalize_existing(dir_ / "real" / "new" / ".."), std::nullopt);
}

TEST_F(PathResolveTest, ParentAfterALinkFollowsTheLinkLikeTheKernel) {
  // sub -> real/deep/dir; hop -> "sub/../x". The kernel resolves hop to
  // real/deep/x, not to the lexical dir_/x.
  fs::create_directories(dir_ / "real" / "deep" / "dir");
  fs::create_directory_symlink(dir_ / "real" / "deep" / "dir", dir_ / "sub");
  // The ".." sits in the link's target, out of reach of the lexical tidying, which sees only
  // "hop". The walk turns "sub" into real/deep/dir, steps up to real/deep and adds "x".
  fs::create_symlink("sub/../x", dir_ / "hop");

  EXPECT_EQ(resolve_real_path(dir_ / "hop"), dir_ / "real" / "deep" / "x");
}

TEST_F(PathResolveTest, DanglingLinkLeadsToItsTarget) {
  fs::create_symlink("/nonexistent-target-dir/new.md", dir_ / "dangling");
  // The link is found although its target is missing, and the target's names are kept as they
  // stand.
  EXPECT_EQ(resolve_real_path(dir_ / "dangling"), fs::path("/nonexistent-target-dir/new.md"));
}

}  // namespace
}  // namespace tavolen::core::workspace
