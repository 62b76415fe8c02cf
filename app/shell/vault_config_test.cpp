/*
 * Checks the stored vault configuration against real files in temporary directories, and the
 * building of the recent list on plain values. The file tests cover reading good and bad content,
 * the exact stored text, and writing into missing or impossible directories.
 */
#include "app/shell/vault_config.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::app {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(VaultConfigTest, ReadsWhatTheFileHoldsOrNothingAtAll) {
  struct Case {
    const char* name;
    const char* text;  // null: no file
    VaultConfig expected;
  };
  // One bad member empties the whole result: in the last case "/v" is well formed, yet it is
  // dropped because of the 1 among the recents. Unknown members do no such harm.
  const Case cases[] = {
      {"missing", nullptr, {}},
      {"not_json", "{current", {}},
      {"not_an_object", "[\"/a\"]", {}},
      {"current_null_only", R"({"current": null})", {}},
      {"both", R"({"current": "/v", "recents": ["/a", "/b"]})", {"/v", {"/a", "/b"}}},
      {"unknown_members_ignored", R"({"x": 1, "recents": ["/a"]})", {std::nullopt, {"/a"}}},
      {"recents_twice", R"({"recents": ["/a"], "recents": ["/b"]})", {}},
      {"current_twice", R"({"current": "/a", "current": "/b"})", {}},
      {"current_of_wrong_type", R"({"current": 3, "recents": ["/a"]})", {}},
      {"recent_of_wrong_type", R"({"current": "/v", "recents": ["/a", 1]})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case keeps an earlier file from standing in for the missing one.
    TempDir temp;
    const auto file = temp.path() / kVaultConfigFileName;
    if (c.text) write_file(file, c.text);
    EXPECT_EQ(read_vault_config(file), c.expected);
  }
}

TEST(VaultConfigTest, StoredFormIsPrettyWithCurrentFirstAndNoFinalNewline) {
  EXPECT_EQ(serialize_vault_config({}), "{\n  \"current\": null,\n  \"recents\": []\n}");
  EXPECT_EQ(serialize_vault_config({"/v", {"/a", "/b"}}),
            "{\n  \"current\": \"/v\",\n  \"recents\": [\n    \"/a\",\n    \"/b\"\n  ]\n}");
}

TEST(VaultConfigTest, WriteCreatesTheDirectoryAndLeavesNoTemporaryFile) {
  TempDir temp;
  // Two directory levels are missing, so the write has to create both.
  const auto file = temp.path() / "deeper" / "still" / kVaultConfigFileName;
  const VaultConfig config{"/v", {"/a"}};
  ASSERT_TRUE(write_vault_config(file, config).has_value());
  EXPECT_EQ(read_vault_config(file), config);
  EXPECT_EQ(read_file(file), serialize_vault_config(config));
  // Counts what lies beside the configuration; a temporary file left behind would make it two.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(file.parent_path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(VaultConfigTest, WriteIntoAPlainFileFails) {
  TempDir temp;
  // The parent path is a regular file, so no directory can be made there and the write must report
  // an error.
  write_file(temp.path() / "plain", "x");
  const auto written = write_vault_config(temp.path() / "plain" / kVaultConfigFileName, {});
  ASSERT_FALSE(written.has_value());
}

TEST(VaultConfigTest, RecentListPutsTheHeadFirstAndDropsRepeatsAndTheExcluded) {
  struct Case {
    const char* name;
    std::optional<std::string> head;
    std::vector<std::string> candidates;
    std::string excluded;
    std::vector<std::string> expected;
  };
  // The repeats "/a/", "//a" and "/./a" all name "/a" and collapse into it. In the last case the
  // head and ten candidates make eleven paths, so "/10" falls off the end.
  const Case cases[] = {
      {"head_first", "/n", {"/a", "/b"}, "/n", {"/n", "/a", "/b"}},
      {"excluded_left_out", "/n", {"/a", "/n/", "/b"}, "/n", {"/n", "/a", "/b"}},
      {"repeats_as_paths", std::nullopt, {"/a", "/a/", "//a", "/./a", "/b"}, "/x", {"/a", "/b"}},
      {"no_head_excluded_first", std::nullopt, {"/n", "/a"}, "/n", {"/a"}},
      {"cut_to_ten",
       "/0",
       {"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9", "/10"},
       "/0",
       {"/0", "/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recent_list(c.head, c.candidates, c.excluded), c.expected);
  }
}

}  // namespace
}  // namespace tavolen::app
