/*
 * Runs the vault's scaffolding and path rules against real temporary directories. The scaffold
 * tests compare the tree on disk, listed by tree_of, with the expected names, and read files back
 * where their content matters. Several call scaffold on a vault that already holds something,
 * because it must fill gaps without touching what is there. The path tests at the end need no
 * files, apart from the one on locking, which depends on what exists.
 */
#include "core/vault/vault.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <yaml-cpp/yaml.h>

#include <regex>
#include <set>

#include "core/markdown.h"
#include "core/vault/templates.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::vault {
namespace {

namespace fs = std::filesystem;

using tavolen::testing::read_file;
using tavolen::testing::write_file;

// Every entry below the root as "relative/path" plus "/" for directories.
std::set<std::string> tree_of(const fs::path& root) {
  std::set<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(entry.path(), root).string();
    // is_directory follows links, so the second check keeps a link to a directory from being
    // listed with a slash as if it were one.
    if (entry.is_directory() && !entry.is_symlink()) name += "/";
    entries.insert(name);
  }
  return entries;
}

class VaultScaffoldTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so each starts with its own temporary
  // directory.
  void SetUp() override { data_dir_ = temp_.path(); }

  Vault vault() const { return Vault::in_data_dir(data_dir_); }
  fs::path profile() const { return profile_path_of(vault().root); }

  tavolen::testing::TempDir temp_;
  fs::path data_dir_;
};

TEST_F(VaultScaffoldTest, FreshDataDirectoryGetsTheWholeTree) {
  ASSERT_TRUE(vault().scaffold().has_value());

  EXPECT_EQ(vault().root, data_dir_ / "vault");
  const std::set<std::string> expected = {
      "spaces/",          ".tavolen/",           "connectors/",        ".tavolen/memory/",
      ".tavolen/skills/", ".tavolen/workflows/", ".tavolen/profile.md"};
  EXPECT_EQ(tree_of(vault().root), expected);
  // flavors_dir_of only names a place; scaffold does not create it.
  EXPECT_FALSE(fs::exists(flavors_dir_of(vault().root)));
}

TEST_F(VaultScaffoldTest, DefaultProfileHasTheFiveFrontmatterKeys) {
  ASSERT_TRUE(vault().scaffold().has_value());

  const std::string text = read_file(profile());
  const markdown::FrontmatterSplit split = markdown::split_frontmatter(text);
  // FAIL returns from the test, so the dereference below is reached only when there is
  // frontmatter.
  if (!split.frontmatter) FAIL() << "the profile has no frontmatter";
  const YAML::Node mapping = YAML::Load(*split.frontmatter);
  std::vector<std::string> keys;
  // The keys are collected in the order of iteration, so the comparison covers their order as well
  // as their names.
  for (const auto& entry : mapping) keys.push_back(entry.first.as<std::string>());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"type", "title", "description", "created_at", "updated_at"}));
  EXPECT_EQ(mapping["type"].as<std::string>(), "profile");
  EXPECT_EQ(mapping["title"].as<std::string>(), "User profile");
  EXPECT_EQ(mapping["description"].as<std::string>(), "Core identity and preferences");
  // Both times come from a single stamp, so they are equal even if the clock ticks while the
  // document is built.
  EXPECT_EQ(mapping["created_at"].as<std::string>(), mapping["updated_at"].as<std::string>());
  EXPECT_TRUE(std::regex_match(mapping["created_at"].as<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  EXPECT_TRUE(split.body.starts_with("## Identity\n\n**Name:**\n"));
  EXPECT_TRUE(text.ends_with("anything that should be in every prompt.\n"));
}

TEST_F(VaultScaffoldTest, RepeatedScaffoldKeepsWhatTheUserWrote) {
  ASSERT_TRUE(vault().scaffold().has_value());
  // The empty text matters: scaffold asks only whether the profile exists, so a file the user has
  // emptied must not be filled with the default again.
  for (const std::string_view edited : {"my own profile\n", ""}) {
    write_file(profile(), edited);
    write_file(vault().root / "spaces" / "note.md", "keep me");
    // Comparing the listings shows that the second run neither added nor removed an entry; the
    // contents are compared separately.
    const std::set<std::string> before = tree_of(vault().root);

    ASSERT_TRUE(vault().scaffold().has_value());

    EXPECT_EQ(read_file(profile()), edited);
    EXPECT_EQ(read_file(vault().root / "spaces" / "note.md"), "keep me");
    EXPECT_EQ(tree_of(vault().root), before);
  }
}

// stat follows the link and fails because the target is missing, so scaffold goes on to create the
// profile. That step must accept the taken name as success and must not write through the link,
// which would make outside.md appear.
TEST_F(VaultScaffoldTest, ProfileNameHeldByADanglingLinkIsLeftAlone) {
  fs::create_directories(vault().root / ".tavolen");
  const fs::path outside = data_dir_ / "outside.md";
  fs::create_symlink(outside, profile());

  ASSERT_TRUE(vault().scaffold().has_value());

  EXPECT_TRUE(fs::is_symlink(profile()));
  EXPECT_FALSE(fs::exists(outside));
  // No temporary file is left behind.
  EXPECT_EQ(tree_of(vault().root / ".tavolen"),
            (std::set<std::string>{"memory/", "skills/", "workflows/", "profile.md"}));
}

TEST_F(VaultScaffoldTest, UncreatableDirectoryFailsWithTheSystemError) {
  // The vault root is the first directory scaffold makes, so a plain file under that name ends the
  // run at once with an I/O error.
  write_file(data_dir_ / "vault", "a file where the vault should be");

  const auto result = vault().scaffold();

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), Error::Kind::Io);
}

// A component has to match in full and in case, so ".tavolen-old" and ".Tavolen" are outside. A
// trailing slash changes nothing, and an empty path has no components to match.
TEST(InsideTavolenLayoutTest, JudgesByComponentsAlone) {
  const struct {
    const char* path;
    bool inside;
  } cases[] = {
      {"/x/vault/.tavolen", true},
      {"/x/vault/.tavolen/skills/a.md", true},
      {"/x/vault/spaces/home/.tavolen/tasks", true},
      {"/x/vault/.tavolen/", true},
      {".tavolen/a", true},
      {"/x/vault/notes/a.md", false},
      {"/x/vault/.tavolen-old/a.md", false},
      {"/x/vault/.Tavolen/a.md", false},
      {"/x/vault/a.tavolen", false},
      {"/x/..", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(inside_tavolen_layout(c.path), c.inside) << c.path;
}

// A lock needs both conditions. The profile is inside the layout but is a file, "missing" does not
// exist, and "spaces" is a directory without the layout name in its path.
TEST_F(VaultScaffoldTest, OnlyExistingLayoutDirectoriesAreLocked) {
  ASSERT_TRUE(vault().scaffold().has_value());
  const fs::path root = vault().root;
  fs::create_symlink(root / ".tavolen" / "memory", root / "memory-link");

  EXPECT_TRUE(tavolen_layout_dir_locked(root / ".tavolen"));
  EXPECT_TRUE(tavolen_layout_dir_locked(root / ".tavolen" / "memory"));
  EXPECT_FALSE(tavolen_layout_dir_locked(profile()));
  EXPECT_FALSE(tavolen_layout_dir_locked(root / ".tavolen" / "missing"));
  EXPECT_FALSE(tavolen_layout_dir_locked(root / "spaces"));
  // Judged by the path's own names: a link from outside is not a layout path.
  EXPECT_FALSE(tavolen_layout_dir_locked(root / "memory-link"));
}

// None of these paths has to exist, as the functions join names without consulting the disk.
TEST(VaultPathsTest, JoinFixedNamesOntoTheRoot) {
  EXPECT_EQ(flavors_dir_of("/d/vault"), fs::path("/d/vault/.tavolen/flavors"));
  EXPECT_EQ(profile_path_of("/d/vault"), fs::path("/d/vault/.tavolen/profile.md"));
  EXPECT_EQ(Vault::in_data_dir("/d").root, fs::path("/d/vault"));
}

}  // namespace
}  // namespace tavolen::core::vault
