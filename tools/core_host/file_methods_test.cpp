// The file methods and their path guard through the headless host.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "jsonrpc/json_writer.h"
#include "testing/temp_dir.h"
#include "testing/trash_home.h"
#include "testing/whole_file.h"
#include "tools/core_host/host_exchanges.h"

namespace tavolen::tools {
namespace {

// Writes the file, making its missing folders first.
namespace fs = std::filesystem;
using jsonrpc::Value;
using tavolen::testing::read_file;
using tavolen::testing::TempDir;

// Checks the file requests of the host from both sides: the exact reply text of each request and
// what is on disk afterwards. Each test boots a host once to create the vault, prepares files and
// links directly, and then sends its requests, mostly as one ordered list in which later requests
// build on earlier ones. Expected failures are compared in full, code and message, so a changed
// wording breaks these tests. What one run leaves on disk, including a created space, is there for
// the next.
std::string path_params(const fs::path& path) { return json(Value{{"path", path.string()}}); }
// The whole reply to a successful fs/readFile, which has this one member; replies are compared as
// text, so an additional member would fail the test.
std::string content_of(const std::string& text) { return json(Value{{"content", text}}); }

// Every test gets its own temporary directory, with the data directory below it, which leaves room
// beside the vault for files that count as outside.
class FileMethodsTest : public ::testing::Test {
 protected:
  FileMethodsTest() { keep_root_files(data_dir()); }
  fs::path data_dir() const { return temp_.path() / "data"; }
  fs::path vault() const { return data_dir() / "vault"; }
  HostReplies exchange(const std::vector<Exchange>& exchanges) {
    return expect_exchanges(exchanges, data_dir(), temp_.path());
  }
  // Boots the host once so the vault exists.
  void boot() { exchange({{"initialized", std::nullopt, "null"}}); }
  // Names of the files in `dir`, sorted.
  static std::vector<std::string> names_in(const fs::path& dir) {
    // Directory iteration has no set order, so the names are sorted before they are compared.
    // Folders and links are listed too, and subfolders are not entered.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  TempDir temp_;
};

TEST_F(FileMethodsTest, ThePathGuardConfinesPathsToTheVaultAndTheSpaces) {
  boot();
  // Lies next to the data directory, so it is reachable on disk but belongs neither to the vault
  // nor to a space.
  const fs::path outside = temp_.path() / "outside";
  const fs::path space_dir = temp_.path() / "elsewhere" / "research";
  fs::create_directories(outside);
  put_file(outside / "secret.txt", "secret");
  put_file(vault() / "b.md", "vault b");
  fs::create_directories(vault() / "docs");
  put_file(vault() / "docs" / "inner.md", "inner");
  fs::create_symlink(outside, vault() / "out-link");
  fs::create_symlink(vault() / "docs", vault() / "in-link");
  // A link may be made before its target exists, which lets the two point at each other; following
  // either one never ends.
  fs::create_symlink(vault() / "loop-a", vault() / "loop-b");
  fs::create_symlink(vault() / "loop-b", vault() / "loop-a");
  // The space has to be registered before its notes can be read. This run creates it, and the run
  // with the cases below finds it again.
  exchange({{"spaces/create", json(Value{{"name", "Research"}, {"path", space_dir.string()}}),
             R"({"slug":"research"})"}});
  put_file(space_dir / "notes.md", "space notes");

  struct Case {
    std::string path;
    std::string answer;
  };
  const std::string escapes = invalid_text("path escapes the workspace");
  // The folder `a` does not exist, yet a/../b.md is read, so dots are worked out on the path's
  // text and not by walking the disk. The tavolen.db cases climb just one level above the vault,
  // into the data directory. Links are judged by where they lead: in-link stays inside and works,
  // while out-link is refused with a message of its own.
  const std::vector<Case> cases = {
      {"", invalid_text("empty path")},
      {"   ", invalid_text("empty path")},
      {"b.md", content_of("vault b")},
      {"a/../b.md", content_of("vault b")},
      {"./docs/../b.md", content_of("vault b")},
      {(vault() / "docs" / "inner.md").string(), content_of("inner")},
      {"in-link/inner.md", content_of("inner")},
      {(space_dir / "notes.md").string(), content_of("space notes")},
      {"../x", escapes},
      {"docs/../../tavolen.db", escapes},
      {"/etc/passwd", escapes},
      {(outside / "secret.txt").string(), escapes},
      {(vault() / ".." / "tavolen.db").string(), escapes},
      {"out-link/secret.txt", invalid_text("path escapes the workspace (symlink)")},
      {"loop-a/x.md", invalid_text("path escapes the workspace (symlink cycle)")},
  };
  std::vector<Exchange> exchanges;
  exchanges.reserve(std::size(cases));
  // A case's position is also its request number, so the number in a failure message, counted from
  // 1, finds the entry in the table.
  for (const auto& c : cases) exchanges.push_back({"fs/readFile", path_params(c.path), c.answer});
  // Every method passes the guard, the second path of a move too.
  for (const char* method : {"fs/tree", "fs/stat", "fs/create", "fs/delete"}) {
    exchanges.push_back({method, path_params("../x"), escapes});
  }
  // new.md does not exist yet, so this shows that the link in the folder part is followed even
  // when the last name is missing.
  exchanges.push_back({"fs/writeFile", json(Value{{"path", "out-link/new.md"}, {"content", "x"}}),
                       invalid_text("path escapes the workspace (symlink)")});
  exchanges.push_back(
      {"fs/writeFileBase64", json(Value{{"path", "/tmp/x"}, {"data", ""}}), escapes});
  exchanges.push_back({"fs/move", json(Value{{"from", "b.md"}, {"to", "../b.md"}}), escapes});
  // A leading slash means the root of the file system, not of the vault, so /b.md is refused
  // although the vault holds a b.md.
  exchanges.push_back({"fs/move", json(Value{{"from", "/b.md"}, {"to", "c.md"}}), escapes});
  exchange(exchanges);
  // Refused requests must leave no trace: nothing was written through the link, and b.md was not
  // moved.
  EXPECT_FALSE(fs::exists(outside / "new.md"));
  EXPECT_TRUE(fs::exists(vault() / "b.md"));
}

TEST_F(FileMethodsTest, TheTreeListsOneLevelWithoutClutterDirectoriesFirstInByteOrder) {
  boot();
  const fs::path dir = vault() / "tree";
  // Five of these ten names are left out of the listing: ._, ._hidden, __MACOSX, .DS_Store and
  // Thumbs.db. The lower-case .ds_store stays, so case counts. The file system has to tell A from
  // a for this test to work.
  for (const char* name :
       {"b", "A", "a", "._", "._hidden", "__MACOSX", ".DS_Store", ".ds_store", "Thumbs.db", "_"}) {
    put_file(dir / name, "x");
  }
  fs::create_directories(dir / "dir2");
  fs::create_directories(dir / "Dir1");
  // The only entry of Dir1 is clutter, so its own listing is empty while its parent still reports
  // children.
  put_file(dir / "Dir1" / ".DS_Store", "x");
  fs::create_symlink(dir / "dir2", dir / "link-to-dir");

  const auto replies = send_to_host({{"fs/tree", path_params(dir)},
                                     {"fs/tree", path_params(dir / "Dir1")},
                                     {"fs/tree", path_params(dir / "b")},
                                     {"fs/tree", path_params(dir / "missing")}},
                                    data_dir(), temp_.path());
  const auto entries = replies.value(1)["entries"];
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry["name"]);
  // Upper case sorts before lower case by byte value, which puts Dir1 before dir2. Among the files
  // the order is . (0x2E), A (0x41), _ (0x5F), a (0x61), b (0x62).
  EXPECT_EQ(names, (std::vector<std::string>{"Dir1", "dir2", "link-to-dir", ".ds_store", "A", "_",
                                             "a", "b"}));
  // Stops the test before the fixed positions below are read from a list of another length.
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_EQ(entries[0]["kind"], "dir");
  EXPECT_EQ(entries[0]["hasChildren"], true);  // clutter counts as a child
  EXPECT_EQ(entries[0]["path"], (dir / "Dir1").string());
  EXPECT_EQ(entries[1]["hasChildren"], false);
  EXPECT_EQ(entries[2]["kind"], "dir");  // a link is judged by what it leads to
  EXPECT_EQ(entries[7]["kind"], "file");
  EXPECT_EQ(entries[7]["hasChildren"], false);
  for (const auto& entry : entries) {
    EXPECT_TRUE(entry["modified"].is_number_unsigned()) << json(entry);
    // Not every file system records a creation time, so null is accepted here, but not for the
    // modification time.
    EXPECT_TRUE(entry["created"].is_null() || entry["created"].is_number_unsigned()) << json(entry);
  }
  // A link shows its own time, not its target's.
  struct stat link_status {};
  // lstat reads the link itself, where stat would follow it to dir2.
  ASSERT_EQ(::lstat((dir / "link-to-dir").c_str(), &link_status), 0);
  // Times are whole milliseconds, rounded down: 5 s and 1,999,999 ns give 5001.
  EXPECT_EQ(entries[2]["modified"].get<std::uint64_t>(),
            static_cast<std::uint64_t>(link_status.st_mtim.tv_sec) * 1000 +
                static_cast<std::uint64_t>(link_status.st_mtim.tv_nsec) / 1'000'000);
  // A folder with nothing to show, a plain file and a missing path all give an empty list, not an
  // error.
  EXPECT_EQ(replies.value(2), Value::parse(R"({"entries":[]})"));
  EXPECT_EQ(replies.value(3), Value::parse(R"({"entries":[]})"));
  EXPECT_EQ(replies.value(4), Value::parse(R"({"entries":[]})"));
}

TEST_F(FileMethodsTest, FilesAreCreatedWrittenReadMovedAndDeleted) {
  boot();
  tavolen::testing::trash_home();
  // The length is given because the text holds zero bytes, at which a plain literal would end. The
  // byte 0xFF never occurs in UTF-8, so the file cannot pass as text.
  put_file(vault() / "utf16.txt", std::string("\xff\xfeh\0i\0", 6));
  put_file(vault() / "other.md", "other");
  fs::create_directories(vault() / ".tavolen" / "memory");
  put_file(vault() / ".tavolen" / "memory" / "note.md", "note");
  // The order matters, as later requests use what earlier ones made. Creating a file twice fails,
  // while creating a folder twice succeeds. Writing makes the missing folders x/y, and "# Deep\n"
  // is 7 bytes, the size fs/stat gives. The first bad base64 text has 7 characters, not a multiple
  // of 4; the second has a $, character 36, at offset 3. The move onto other.md is refused before
  // the same file moves to a free name.
  exchange({
      {"fs/create", R"({"path":"new/empty.md"})", "null"},
      {"fs/create", R"({"path":"new/empty.md"})", internal_text("File exists (os error 17)")},
      {"fs/create", R"({"path":"folder/deeper","kind":"dir"})", "null"},
      {"fs/create", R"({"path":"folder/deeper","kind":"dir"})", "null"},
      {"fs/writeFile", R"({"path":"x/y/deep.md","content":"# Deep\n"})", "null"},
      {"fs/writeFile", R"({"path":"x/y/deep.md"})", invalid_text("missing `content`")},
      {"fs/writeFile", R"({"content":"c"})", invalid_text("missing `path`")},
      {"fs/readFile", R"({"path":"x/y/deep.md"})", content_of("# Deep\n")},
      {"fs/stat", R"({"path":"x/y/deep.md"})", R"({"size":7})"},
      {"fs/stat", R"({"path":"nothing.md"})",
       internal_text("No such file or directory (os error 2)")},
      {"fs/readFile", R"({"path":"utf16.txt"})",
       internal_text(
           "This file isn't text (binary or non-UTF-8) and can't be opened in the editor.")},
      {"fs/writeFileBase64", R"({"path":"assets/pasted.png","data":"aGVsbG8="})", "null"},
      {"fs/writeFileBase64", R"({"path":"assets/bad.png","data":"aGVsbG8"})",
       invalid_text("invalid base64 data: Invalid input length.")},
      {"fs/writeFileBase64", R"({"path":"assets/bad.png","data":"aGV$bG8="})",
       invalid_text("invalid base64 data: Invalid symbol 36, offset 3.")},
      {"fs/move", R"({"from":"x/y/deep.md","to":"other.md"})",
       invalid_text("destination already exists")},
      {"fs/move", R"({"from":"x/y/deep.md","to":"moved/deep.md"})", "null"},
      {"fs/move", R"({"from":"other.md","to":".tavolen/memory/other.md"})",
       invalid_text("cannot move into .tavolen layout directories")},
      {"fs/move", R"({"from":".tavolen/memory","to":"memory"})",
       invalid_text("cannot rename or move .tavolen layout directories")},
      {"fs/delete", R"({"path":".tavolen"})",
       invalid_text("cannot delete .tavolen layout directories")},
      {"fs/delete", R"({"path":".tavolen/memory"})",
       invalid_text("cannot delete .tavolen layout directories")},
      {"fs/delete", R"({"path":".tavolen/memory/note.md","permanent":true})", "null"},
      {"fs/delete", R"({"path":"folder","permanent":true})", "null"},
      {"fs/delete", R"({"path":"other.md","permanent":"true"})", "null"},
  });
  EXPECT_EQ(read_file(vault() / "assets" / "pasted.png"), "hello");
  // Data that fails to decode must not leave an empty or partial file behind.
  EXPECT_FALSE(fs::exists(vault() / "assets" / "bad.png"));
  EXPECT_EQ(read_file(vault() / "moved" / "deep.md"), "# Deep\n");
  EXPECT_FALSE(fs::exists(vault() / "x" / "y" / "deep.md"));
  EXPECT_FALSE(fs::exists(vault() / ".tavolen" / "memory" / "note.md"));
  // Moving or deleting the layout folder was refused, but the note inside it could be deleted, so
  // the folder remains.
  EXPECT_TRUE(fs::is_directory(vault() / ".tavolen" / "memory"));
  // A permanent delete takes a folder with its contents; this one still held `deeper`.
  EXPECT_FALSE(fs::exists(vault() / "folder"));
  // Only the boolean true deletes for good; anything else goes to the Trash.
  EXPECT_FALSE(fs::exists(vault() / "other.md"));
  // Gone from the vault is not enough: the file must be found in the Trash with its text intact.
  const auto trashed = tavolen::testing::trashed_from(vault() / "other.md");
  if (!trashed) FAIL() << "other.md is not in the Trash";
  EXPECT_EQ(read_file(*trashed), "other");
  EXPECT_EQ(read_file(vault() / "new" / "empty.md"), "");

  // A second host sees what the first one wrote.
  exchange({{"fs/readFile", R"({"path":"moved/deep.md"})", content_of("# Deep\n")},
            {"fs/writeFile", R"({"path":"moved/deep.md","content":"again"})", "null"}});
  EXPECT_EQ(read_file(vault() / "moved" / "deep.md"), "again");
}

TEST_F(FileMethodsTest, AFailedWriteLeavesTheOldFileWhole) {
  boot();
  const fs::path dir = vault() / "keep";
  put_file(dir / "locked.md", "old locked");
  ::chmod((dir / "locked.md").c_str(), 0444);
  put_file(dir / "plain.md", "old plain");
  // A folder that is not empty stands where the file would go, so the write has to fail without
  // replacing the folder or losing what it holds.
  fs::create_directories(dir / "folder.md" / "inside");
  fs::create_symlink(dir / "plain.md", dir / "plain-link.md");
  // Each refusal carries the system's own error: 13 for the read-only file, 21 for a folder in the
  // file's place, and 20 for a path that treats a file as a folder. The write through the link
  // comes last and is the only one to succeed.
  exchange({
      {"fs/writeFile", json(Value{{"path", (dir / "locked.md").string()}, {"content", "new"}}),
       internal_text("Permission denied (os error 13)")},
      {"fs/writeFileBase64", json(Value{{"path", (dir / "locked.md").string()}, {"data", "bmV3"}}),
       internal_text("Permission denied (os error 13)")},
      {"fs/writeFile", json(Value{{"path", (dir / "folder.md").string()}, {"content", "new"}}),
       internal_text("Is a directory (os error 21)")},
      {"fs/writeFile",
       json(Value{{"path", (dir / "plain.md" / "x.md").string()}, {"content", "n"}}),
       internal_text("Not a directory (os error 20)")},
      // a link is written through and stays a link
      {"fs/writeFile", json(Value{{"path", (dir / "plain-link.md").string()}, {"content", "new"}}),
       "null"},
  });
  // Both the text and the base64 write were refused, and neither cut the old text short.
  EXPECT_EQ(read_file(dir / "locked.md"), "old locked");
  EXPECT_TRUE(fs::is_directory(dir / "folder.md" / "inside"));
  EXPECT_EQ(read_file(dir / "plain.md"), "new");
  // Renaming a new file over the link's own path would have turned the link into an ordinary file
  // and left plain.md with its old text.
  EXPECT_TRUE(fs::is_symlink(dir / "plain-link.md"));
  // No temporary file is left behind.
  EXPECT_EQ(names_in(dir),
            (std::vector<std::string>{"folder.md", "locked.md", "plain-link.md", "plain.md"}));
}

}  // namespace
}  // namespace tavolen::tools
