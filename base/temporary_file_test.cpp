/*
 * Drives TemporaryFile and remove_abandoned_temporary against a real folder and judges them by the
 * names and contents left on disk. The fixture gives each test its own folder holding notes.md
 * with the text "old", so a replaced target can be told from an untouched one. Several tests
 * create the temporary in an inner block, because its destructor does the cleanup and the listing
 * after the block shows the result. Locks are probed from within the same process, which works
 * because flock ties a lock to one open of a file.
 */
#include "base/temporary_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tavolen::base {
namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sorted because directory iteration has no set order; '.' sorts before letters, so hidden
// temporaries come first in the expected lists.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Whether someone holds the lock of the file at `path`: a lock of our own
// (another open of the file) is then refused.
bool held_by_a_writer(const fs::path& path) {
  const auto fd = FileDescriptor::open(path, O_RDONLY);
  // A file that cannot be opened also reads as not held, so a false result alone does not prove
  // that the file exists.
  if (!fd) return false;
  return ::flock(fd->get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

class TemporaryFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's in place, so it needs a mutable buffer, and
    // `pattern` holds the real path afterwards.
    std::string pattern = (fs::temp_directory_path() / "tavolen-temporary-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    // O_PATH is enough here, since the descriptor only serves as the starting point for openat,
    // renameat, unlinkat and the like.
    auto directory = FileDescriptor::open(folder_, O_PATH | O_DIRECTORY);
    ASSERT_TRUE(directory) << directory.error().to_string();
    directory_ = std::move(*directory);
    // The unnamed stream is destroyed at the end of the statement, so the text is written and the
    // file closed before the test body starts.
    std::ofstream(folder_ / "notes.md") << "old";
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
  // TemporaryFile keeps only the descriptor's number, so this must stay open until the test's
  // temporaries are destroyed; as a fixture member it outlives the locals of a test body.
  FileDescriptor directory_;
};

TEST_F(TemporaryFileTest, ARenamedFileReplacesItsTargetAndADroppedOneLeavesNoTrace) {
  // Dropped first, so the target still holds what it held.
  for (const bool rename : {false, true}) {
    SCOPED_TRACE(rename ? "renamed" : "dropped");
    {
      auto temporary = TemporaryFile::create_in(directory_.get(), "notes.md");
      ASSERT_TRUE(temporary) << temporary.error().to_string();
      EXPECT_TRUE((*temporary)->name().starts_with(".notes.md.tmp-")) << (*temporary)->name();
      EXPECT_EQ(names_in(folder_), (std::vector<std::string>{(*temporary)->name(), "notes.md"}));
      ASSERT_TRUE(write_all((*temporary)->fd(), "new"));
      ASSERT_TRUE((*temporary)->sync_and_close());
      EXPECT_EQ((*temporary)->fd(), -1);
      if (rename) {
        ASSERT_TRUE((*temporary)->rename_to("notes.md"));
      }
    }
    // The destructor has run by now: it unlinks the temporary in the dropped round and skips that
    // in the renamed one.
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"notes.md"}));
    EXPECT_EQ(text_of(folder_ / "notes.md"), rename ? "new" : "old");
  }
}

TEST_F(TemporaryFileTest, FailuresAreTheSystemsErrors) {
  // A folder that is not there has no room for a file.
  auto missing = TemporaryFile::create_in(-1, "notes.md");
  ASSERT_FALSE(missing.has_value());
  ASSERT_NE(missing.error().io_error(), nullptr);
  // The candidate name is relative, so openat needs a valid directory and reports EBADF for -1;
  // create_in retries only EEXIST and EINTR, so it returns at once.
  EXPECT_EQ(missing.error().io_error()->code, std::errc::bad_file_descriptor);
  // A rename onto a folder that holds something fails and keeps nothing.
  fs::create_directories(folder_ / "full" / "inside");
  {
    auto temporary = TemporaryFile::create_in(directory_.get(), "full");
    ASSERT_TRUE(temporary);
    // A regular file cannot be renamed over a directory. The failure leaves `renamed_` false, so
    // the destructor still removes the temporary.
    const auto renamed = (*temporary)->rename_to("full");
    ASSERT_FALSE(renamed.has_value());
    EXPECT_NE(renamed.error().io_error(), nullptr);
  }
  EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"full", "notes.md"}));
}

TEST_F(TemporaryFileTest, ANamedFileTakesOnlyAFreeNameAndMayMoveToAnotherFolder) {
  auto taken = TemporaryFile::create_named(directory_.get(), "notes.md");
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error().to_string(), "File exists (os error 17)");
  EXPECT_EQ(text_of(folder_ / "notes.md"), "old");

  fs::create_directory(folder_ / "elsewhere");
  {
    auto named = TemporaryFile::create_named(directory_.get(), ".notes.tmp", 0600);
    ASSERT_TRUE(named) << named.error().to_string();
    EXPECT_EQ((*named)->name(), ".notes.tmp");
    ASSERT_TRUE(write_all((*named)->fd(), "moved"));
    ASSERT_TRUE((*named)->sync_and_close());
    // The target lies inside the same test folder, which keeps the rename within one file system.
    ASSERT_TRUE((*named)->rename_to_path(folder_ / "elsewhere" / "notes.md"));
  }
  EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"elsewhere", "notes.md"}));
  EXPECT_EQ(text_of(folder_ / "elsewhere" / "notes.md"), "moved");
}

TEST_F(TemporaryFileTest, RenamingIfAbsentNeverReplacesATakenName) {
  // The link's target does not exist, so a check that followed links would call this name free.
  fs::create_symlink(folder_ / "nowhere", folder_ / "dangling");
  struct Case {
    std::string target;
    bool placed;
  };
  // The order matters: the first case puts fresh.md in place, and the last finds it taken.
  for (const Case& c : {Case{"fresh.md", true}, Case{"notes.md", false}, Case{"dangling", false},
                        Case{"fresh.md", false}}) {
    SCOPED_TRACE(c.target);
    {
      auto temporary = TemporaryFile::create_in(directory_.get(), c.target);
      ASSERT_TRUE(temporary) << temporary.error().to_string();
      ASSERT_TRUE(write_all((*temporary)->fd(), "new"));
      ASSERT_TRUE((*temporary)->sync_and_close());
      const auto placed = (*temporary)->rename_if_absent(c.target);
      ASSERT_TRUE(placed) << placed.error().to_string();
      EXPECT_EQ(*placed, c.placed);
    }
    EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"dangling", "fresh.md", "notes.md"}));
  }
  EXPECT_EQ(text_of(folder_ / "fresh.md"), "new");
  EXPECT_EQ(text_of(folder_ / "notes.md"), "old");
}

// A named temporary tells nothing of its writer but its lock: held from its
// creation, past the close of what was written, until it is renamed (or
// dropped and removed).
TEST_F(TemporaryFileTest, ANamedFileIsHeldUntilItIsRenamed) {
  const fs::path temporary = folder_ / ".acp-tmp-named";
  auto file = TemporaryFile::create_named(directory_.get(), ".acp-tmp-named");
  ASSERT_TRUE(file) << file.error().to_string();
  EXPECT_TRUE(held_by_a_writer(temporary));
  EXPECT_FALSE(remove_abandoned_temporary(directory_.get(), ".acp-tmp-named"));
  ASSERT_TRUE(write_all((*file)->fd(), "new"));
  // This closes the written descriptor, but its duplicate in `lock_` refers to the same open file,
  // so the lock survives.
  ASSERT_TRUE((*file)->sync_and_close());
  EXPECT_TRUE(held_by_a_writer(temporary));
  EXPECT_FALSE(remove_abandoned_temporary(directory_.get(), ".acp-tmp-named"));
  ASSERT_TRUE((*file)->rename_to("notes.md"));
  // rename_to lets go of the lock itself, so the file is free although `file` is still alive.
  EXPECT_FALSE(held_by_a_writer(folder_ / "notes.md"));
  EXPECT_EQ(text_of(folder_ / "notes.md"), "new");
  EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"notes.md"}));
}

TEST_F(TemporaryFileTest, OnlyAFileNoOneHoldsIsRemovedAsAbandoned) {
  // A closed file without a lock is just what a killed writer leaves, as the kernel drops its
  // locks with its descriptors.
  std::ofstream(folder_ / ".acp-tmp-left") << "a writer was killed";
  std::ofstream(folder_ / "outside") << "kept";
  fs::create_symlink(folder_ / "outside", folder_ / ".acp-tmp-link");
  fs::create_directory(folder_ / ".acp-tmp-folder");
  auto held = TemporaryFile::create_named(directory_.get(), ".acp-tmp-held");
  ASSERT_TRUE(held) << held.error().to_string();

  EXPECT_TRUE(remove_abandoned_temporary(directory_.get(), ".acp-tmp-left"));
  // Each name is refused at a different step: the lock is taken, O_NOFOLLOW rejects the link,
  // fstat shows a folder, and the last name does not exist.
  for (const char* kept : {".acp-tmp-held", ".acp-tmp-link", ".acp-tmp-folder", ".acp-tmp-none"}) {
    EXPECT_FALSE(remove_abandoned_temporary(directory_.get(), kept)) << kept;
  }
  EXPECT_EQ(names_in(folder_), (std::vector<std::string>{".acp-tmp-folder", ".acp-tmp-held",
                                                         ".acp-tmp-link", "notes.md", "outside"}));
  EXPECT_EQ(text_of(folder_ / "outside"), "kept");
}

}  // namespace
}  // namespace tavolen::base
