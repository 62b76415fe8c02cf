/*
 * Checks the lexical functions with tables of paths and the file-system one with real folders and
 * links. The lexical cases need nothing on disk. The canonicalising cases compare against a
 * scratch folder whose own path has been resolved first.
 */
#include "core/workspace/path_normalize.h"

#include <gtest/gtest.h>

#include "core/workspace/path_components.h"
#include "testing/temp_dir.h"

namespace tavolen::core::workspace {
namespace {

namespace fs = std::filesystem;

TEST(NormalizePathTest, TidiesLexically) {
  const struct {
    const char* input;
    const char* normalized;
  } cases[] = {
      {"a/./b/../c", "a/c"},
      {"/..", "/"},
      {"../x", "x"},
      {"/a/./b/../c", "/a/c"},
      {"/a//b///c/", "/a/b/c"},
      {"./a", "a"},
      {"a/../..", ""},
      {"/a/b/../../../c", "/c"},
      {"", ""},
      {"/", "/"},
      {"a/b/..", "a"},
      {"/x/\xFF/../y", "/x/y"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_path(c.input), fs::path(c.normalized)) << c.input;
}

TEST(PathComponentsTest, LiesUnderIsComponentWise) {
  const struct {
    const char* path;
    const char* root;
    bool under;
  } cases[] = {
      {"/a/b/c", "/a/b", true}, {"/a/b", "/a/b", true},   {"/a//b/", "/a/b", true},
      {"/a/bc", "/a/b", false}, {"/a", "/a/b", false},    {"a/b", "/a", false},
      {"/a/b", "/", true},      {"/a/./b", "/a/b", true}, {"/a/../b", "/b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_lies_under(c.path, c.root), c.under) << c.path << " under " << c.root;
  }
}

TEST(PathComponentsTest, OrdersByComponents) {
  // "/a/b" sorts before "/a-b" by components although "-" < "/" by bytes.
  EXPECT_TRUE(path_components_less("/a/b", "/a-b"));
  EXPECT_TRUE(path_components_less("/a", "/a/b"));
  EXPECT_TRUE(path_components_less("/z", "a"));
  // Equal paths must not be less than each other, as a strict ordering requires.
  EXPECT_FALSE(path_components_less("/a/b", "/a//b/"));
  EXPECT_TRUE(path_components_equal("/a/b", "/a//b/"));
}

class CanonicalizeBestEffortTest : public ::testing::Test {
 protected:
  // The temporary folder may itself be reached through a link; without this the resolved results
  // would not start with `dir_`.
  void SetUp() override { dir_ = fs::canonical(temp_.path()); }
  tavolen::testing::TempDir temp_;
  fs::path dir_;
};

TEST_F(CanonicalizeBestEffortTest, ResolvesWhatExistsAndKeepsTheMissingTail) {
  fs::create_directories(dir_ / "real" / "inner");
  fs::create_directory_symlink(dir_ / "real", dir_ / "link");

  EXPECT_EQ(canonicalize_best_effort(dir_ / "link"), dir_ / "real");
  EXPECT_EQ(canonicalize_best_effort(dir_ / "link" / "new.md"), dir_ / "real" / "new.md");
  EXPECT_EQ(canonicalize_best_effort(dir_ / "link" / "a" / "b"), dir_ / "real" / "a" / "b");
  // Only "x" is missing, so the ".." falls in the existing part and is resolved by the file
  // system.
  EXPECT_EQ(canonicalize_best_effort(dir_ / "real" / "inner" / ".." / "x"), dir_ / "real" / "x");
  // After "b" is set aside the path ends in "..", which ends the search for an ancestor and gives
  // the lexical form.
  EXPECT_EQ(canonicalize_best_effort("/nonexistent-root-dir/a/../b"),
            fs::path("/nonexistent-root-dir/b"));
  EXPECT_EQ(canonicalize_best_effort("relative-missing/x"), fs::path("relative-missing/x"));
}

}  // namespace
}  // namespace tavolen::core::workspace
