/*
 * Exercises the credentials file functions on real files in temporary directories, comparing exact
 * error texts, file modes and directory contents. The path test needs no files and works from
 * environment tables alone. The write tests look at what is left in the directory as well as at
 * the result, since a temporary file left behind would hold keys. The expected error numbers are
 * those of Linux.
 */
#include "core/credentials/credentials_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "testing/fixed_env.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::credentials {
namespace {

namespace fs = std::filesystem;
using tavolen::testing::fixed_env;
using tavolen::testing::read_file;
using tavolen::testing::TempDir;
using tavolen::testing::write_file;

// The mask drops the file type bits, so a regular file with st_mode 0100600 gives 0600.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

// Hidden files are listed too, so a leftover ".credentials.json...tmp" would show up. Sorting is
// needed because directory iteration has no fixed order.
std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CredentialsPath, FollowsVaultThenXdgThenHome) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string expected;
  };
  // An empty TAVOLEN_VAULT still counts as set and gives a path relative to the current directory.
  // A value that is not UTF-8 counts as unset, so "/v\xff" falls through to XDG_DATA_HOME. A
  // relative XDG_DATA_HOME is passed over for HOME, and without a usable HOME the path starts at
  // ".".
  const Case cases[] = {
      {{{"TAVOLEN_VAULT", "/v"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/v/credentials.json"},
      {{{"TAVOLEN_VAULT", ""}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "credentials.json"},
      {{{"TAVOLEN_VAULT", "/v\xff"}, {"XDG_DATA_HOME", "/x"}}, "/x/Tavolen/credentials.json"},
      {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/h"}}, "/h/.local/share/Tavolen/credentials.json"},
      {{{"HOME", "/h\xfe"}}, "./.local/share/Tavolen/credentials.json"},
      {{}, "./.local/share/Tavolen/credentials.json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(credentials_path(fixed_env(c.env)), fs::path(c.expected)) << c.expected;
  }
}

TEST(ReadCredentialsMap, TreatsEverythingButAnObjectAsEmpty) {
  TempDir dir;
  const fs::path file = dir.path() / "credentials.json";
  struct Case {
    const char* content;  // nullptr: no file
    nlohmann::json expected;
  };
  const Case cases[] = {
      {nullptr, nlohmann::json::object()},
      {"not json", nlohmann::json::object()},
      {"[\"a\"]", nlohmann::json::object()},
      {"\"text\"", nlohmann::json::object()},
      {R"({"anthropic_api_key":"k","other":[1]})", {{"anthropic_api_key", "k"}, {"other", {1}}}},
  };
  for (const auto& c : cases) {
    // Clears the file of the case before, so that the nullptr case really runs without one
    // whatever its place in the table.
    fs::remove(file);
    if (c.content) write_file(file, c.content);
    EXPECT_EQ(read_credentials_map(file), c.expected) << (c.content ? c.content : "(missing)");
  }
  EXPECT_EQ(read_credentials_map(dir.path()), nlohmann::json::object()) << "a directory";
}

TEST(ReadCredentialsForUpdate, RefusesAFileThatExistsButIsNoCredentialsObject) {
  TempDir dir;
  const fs::path file = dir.path() / "credentials.json";
  struct Case {
    std::string content;
    std::string error;  // empty: read as `object`
    nlohmann::json object = nlohmann::json::object();
  };
  // Each refused text is one that the plain read would turn into an empty object, and a write
  // after that would drop the sk-o key. The empty file is refused too: it exists, and no text at
  // all is not valid JSON.
  const Case cases[] = {
      {R"({"openai_api_key":"sk-o"})", "", {{"openai_api_key", "sk-o"}}},
      {R"({"openai_api_key":"sk-o",})", "read credentials: the file is not valid JSON"},
      {"{\"openai_api_key\":\"sk-o\",\"x\":\"\xff\"}", "read credentials: the file is not UTF-8"},
      {"[1]", "read credentials: the file is not a JSON object"},
      {"", "read credentials: the file is not valid JSON"},
  };
  for (const auto& c : cases) {
    write_file(file, c.content);
    auto read = read_credentials_for_update(file);
    if (c.error.empty()) {
      ASSERT_TRUE(read.has_value()) << c.content;
      EXPECT_EQ(*read, c.object);
    } else {
      ASSERT_FALSE(read.has_value()) << c.content;
      EXPECT_EQ(read.error().to_string(), c.error);
    }
  }
  fs::remove(file);
  EXPECT_EQ(read_credentials_for_update(file), nlohmann::json::object()) << "no file yet";
  // A directory can be opened read-only, so the error comes from the read that follows and not
  // from the open.
  auto directory = read_credentials_for_update(dir.path());
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error().to_string(), "read credentials: Is a directory (os error 21)");
}

TEST(WriteCredentialsFile, WritesCompactSortedPrivateFileInNewPrivateDirectories) {
  TempDir dir;
  const fs::path file = dir.path() / "a" / "b" / "credentials.json";
  // The members are given in descending order, so the ascending order in the file shows that the
  // writer sorts them.
  const nlohmann::json object = {{"z_key", "2"}, {"a_key", "1"}};

  ASSERT_TRUE(write_credentials_file(file, object).has_value());

  EXPECT_EQ(read_file(file), R"({"a_key":"1","z_key":"2"})");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(dir.path() / "a"), 0700u);
  EXPECT_EQ(mode_of(dir.path() / "a" / "b"), 0700u);
  // Neither a temporary file nor a lock file may be left: writing does not take the lock, which is
  // the caller's part.
  EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"credentials.json"});
}

TEST(WriteCredentialsFile, ReplacesAnExistingFileWhole) {
  TempDir dir;
  const fs::path file = dir.path() / "credentials.json";
  // The old text is longer than the new one, so writing over it in place without cutting it off
  // would leave part of the padding behind.
  write_file(file, R"({"old":"value","padding":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"})");
  ASSERT_TRUE(write_credentials_file(file, {{"new", "v"}}).has_value());
  EXPECT_EQ(read_file(file), R"({"new":"v"})");
}

TEST(WriteCredentialsFile, NamesTemporaryFilesByProcessAndCounterAndNeverReusesOne) {
  TempDir dir;
  const fs::path file = dir.path() / "credentials.json";
  // Starting at 2 makes the first write choose the name that is already taken below.
  std::atomic<std::uint64_t> counter{2};
  const fs::path taken =
      dir.path() / (".credentials.json." + std::to_string(::getpid()) + ".2.tmp");
  write_file(taken, "someone else's");

  auto result = detail::write_credentials_file(file, {{"k", "v"}}, counter);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().to_string(), "write credentials: File exists (os error 17)");
  EXPECT_EQ(read_file(taken), "someone else's");
  EXPECT_FALSE(fs::exists(file));
  // The failed attempt has used up number 2, so the next call writes through "...3.tmp" and
  // succeeds although the taken file is still there.
  EXPECT_EQ(counter.load(), 3u);

  ASSERT_TRUE(detail::write_credentials_file(file, {{"k", "v"}}, counter).has_value());
  EXPECT_EQ(counter.load(), 4u);
  EXPECT_EQ(read_file(file), R"({"k":"v"})");
}

TEST(WriteCredentialsFile, ReportsFailuresAndLeavesNoTemporaryFile) {
  TempDir dir;
  write_file(dir.path() / "plain-file", "x");
  // The target path is itself a directory with something in it. The folder step passes and the
  // temporary file can be made, but a file cannot be renamed over a directory.
  fs::create_directories(dir.path() / "occupied" / "credentials.json" / "inside");

  // The parent of the target is a plain file, so this fails while the folders are being made,
  // before there is any temporary file.
  auto under_file = write_credentials_file(dir.path() / "plain-file" / "credentials.json", {});
  ASSERT_FALSE(under_file.has_value());
  EXPECT_EQ(under_file.error().to_string(), "credentials dir: Not a directory (os error 20)");

  auto onto_directory =
      write_credentials_file(dir.path() / "occupied" / "credentials.json", {{"k", "v"}});
  ASSERT_FALSE(onto_directory.has_value());
  EXPECT_EQ(onto_directory.error().to_string(), "write credentials: Is a directory (os error 21)");
  // The temporary file was made in this directory, so finding nothing but the old entry shows that
  // it was removed after the failure.
  EXPECT_EQ(names_in(dir.path() / "occupied"), std::vector<std::string>{"credentials.json"});
}

TEST(RemoveCredentialsFile, TreatsAMissingFileAsRemoved) {
  TempDir dir;
  const fs::path file = dir.path() / "credentials.json";
  write_file(file, "{}");
  EXPECT_TRUE(remove_credentials_file(file).has_value());
  EXPECT_FALSE(fs::exists(file));
  // The second call finds no file and must still succeed, so callers need not check for the file
  // first.
  EXPECT_TRUE(remove_credentials_file(file).has_value());
}

}  // namespace
}  // namespace tavolen::core::credentials
