/*
 * Runs the confined file operations against a real temporary tree, with the kernel doing the
 * refusing. The fixture puts a root and an outside folder side by side, so a path that escapes
 * would reach a real file and show up as wrong content or a stray entry. Each test starts from the
 * root's descriptor and then checks the result through ordinary paths.
 */
#include "base/beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tavolen::base {
namespace {

namespace fs = std::filesystem;

std::string contents_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A root with a file, a folder, and links that lead out of it and inside it.
class BeneathTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the string holds the real folder name
    // afterwards.
    std::string pattern = (fs::temp_directory_path() / "tavolen-beneath-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    top_ = pattern;
    root_ = top_ / "root";
    fs::create_directories(root_ / "folder");
    fs::create_directories(top_ / "outside");
    std::ofstream(root_ / "folder" / "file.txt") << "inside";
    std::ofstream(top_ / "outside" / "file.txt") << "outside";
    fs::create_directory_symlink(top_ / "outside", root_ / "out");
    // A relative link target is resolved from the link's own folder, so this one leads to
    // root/folder and never leaves the root.
    fs::create_directory_symlink("folder", root_ / "in");
    auto directory = open_directory(root_);
    ASSERT_TRUE(directory) << directory.error().to_string();
    directory_ = std::move(*directory);
  }
  // remove_all deletes links without following them, so the order in which the tree is removed
  // does not matter.
  void TearDown() override { fs::remove_all(top_); }

  fs::path top_, root_;
  FileDescriptor directory_;
};

TEST_F(BeneathTest, OpensOnlyWhatLiesBeneathWithoutLinks) {
  struct Case {
    std::string path;
    bool escapes;
  };
  // Apart from out/file.txt, the refused paths lead to the very file that the accepted ones open.
  // The route is what gets refused, whatever lies at its end.
  const Case cases[] = {
      {"folder/file.txt", false},
      {"folder/../folder/file.txt", false},
      {"../root/folder/file.txt", true},
      {(root_ / "folder" / "file.txt").string(), true},
      {"out/file.txt", true},
      {"in/file.txt", true},  // even a link that stays inside
      {"/proc/self/root" + root_.string() + "/folder/file.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto opened = open_beneath(directory_.get(), c.path, O_RDONLY);
    ASSERT_EQ(opened.has_value(), !c.escapes);
    if (!opened) {
      EXPECT_TRUE(is_escape(opened.error())) << opened.error().to_string();
      EXPECT_EQ(opened.error().io_error()->message,
                "path leads out of its folder or through a symbolic link");
      continue;
    }
    char text[16] = {};
    // "inside" is 6 bytes, and the zeroed buffer of 16 leaves a terminator after them for the
    // string built below.
    ASSERT_EQ(::read(opened->get(), text, sizeof text), 6);
    EXPECT_EQ(std::string(text), "inside");
  }
}

TEST_F(BeneathTest, MakesFoldersOneNameAtATimeAndNeverThroughALink) {
  auto made = make_directories_beneath(directory_.get(), "folder/a/b");
  ASSERT_TRUE(made) << made.error().to_string();
  EXPECT_TRUE(fs::is_directory(root_ / "folder" / "a" / "b"));

  auto through = make_directories_beneath(directory_.get(), "out/new");
  ASSERT_FALSE(through);
  EXPECT_TRUE(is_escape(through.error()));
  // The walk stops at the link "out" before any mkdir, so nothing appears behind it.
  EXPECT_FALSE(fs::exists(top_ / "outside" / "new"));
}

TEST_F(BeneathTest, ReplacesTheNamedEntryInItsOwnFolder) {
  auto folder = open_beneath(directory_.get(), "folder", O_PATH | O_DIRECTORY);
  ASSERT_TRUE(folder);
  ASSERT_TRUE(replace_file_beneath(folder->get(), "file.txt", "new"));
  EXPECT_EQ(contents_of(root_ / "folder" / "file.txt"), "new");

  // A link in the last place is replaced by the file, not followed.
  fs::create_symlink(top_ / "outside" / "file.txt", root_ / "folder" / "link.txt");
  ASSERT_TRUE(replace_file_beneath(folder->get(), "link.txt", "mine"));
  EXPECT_FALSE(fs::is_symlink(root_ / "folder" / "link.txt"));
  EXPECT_EQ(contents_of(root_ / "folder" / "link.txt"), "mine");
  // Had the link been followed, this file would now read "mine".
  EXPECT_EQ(contents_of(top_ / "outside" / "file.txt"), "outside");

  // An empty name, the parent and a nested path are not single entries of the folder, so they are
  // refused before a temporary file is made.
  for (const std::string bad : {"", "..", "a/b"}) {
    EXPECT_FALSE(replace_file_beneath(folder->get(), bad, "x")) << bad;
  }
  // Just file.txt and link.txt remain, which shows that neither the replacements nor the refused
  // names left a temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "folder"), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace tavolen::base
