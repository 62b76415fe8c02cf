/*
 * Exercises the two vault write calls on real files: one replaces whatever holds the name, the
 * other takes a name while it is still free. Each test gets its own temporary directory, and two
 * of them count its entries at the end, so a leftover temporary would show up as an extra one.
 */
#include "core/vault/atomic_file.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::vault {
namespace {

namespace fs = std::filesystem;
using tavolen::testing::read_file;
using tavolen::testing::write_file;

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = temp_.path(); }

  // A link counts as one entry, dangling or not, since the iteration lists names without following
  // them.
  std::size_t entry_count() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  tavolen::testing::TempDir temp_;
  fs::path dir_;
};

TEST_F(AtomicFileTest, WriteReplacesTheWholeFileAndLeavesNoTemporary) {
  const fs::path target = dir_ / "state.md";
  ASSERT_TRUE(write_file_atomically(target, "a much longer first version\n").has_value());
  // The second text is shorter than the first, so the tail of an overwrite in place would show in
  // the comparison.
  ASSERT_TRUE(write_file_atomically(target, "short\n").has_value());

  EXPECT_EQ(read_file(target), "short\n");
  EXPECT_EQ(entry_count(), 1u);
}

TEST_F(AtomicFileTest, WriteReplacesALinkInsteadOfWritingThroughIt) {
  const fs::path elsewhere = dir_ / "elsewhere.txt";
  write_file(elsewhere, "untouched");
  fs::create_symlink(elsewhere, dir_ / "name.md");

  ASSERT_TRUE(write_file_atomically(dir_ / "name.md", "new").has_value());

  EXPECT_FALSE(fs::is_symlink(dir_ / "name.md"));
  EXPECT_EQ(read_file(dir_ / "name.md"), "new");
  EXPECT_EQ(read_file(elsewhere), "untouched");
}

TEST_F(AtomicFileTest, WriteIntoAMissingDirectoryFails) {
  const auto result = write_file_atomically(dir_ / "missing" / "f.md", "x");
  ASSERT_FALSE(result.has_value());
  ASSERT_EQ(result.error().kind(), Error::Kind::Io);
  EXPECT_EQ(result.error().io_error()->code, std::errc::no_such_file_or_directory);
}

TEST_F(AtomicFileTest, CreateClaimsOnlyAFreeName) {
  const fs::path target = dir_ / "profile.md";
  EXPECT_EQ(create_file_if_absent(target, "first"), true);
  EXPECT_EQ(create_file_if_absent(target, "second"), false);
  EXPECT_EQ(read_file(target), "first");

  // The link's target does not exist, so a check that follows links would take the name for free
  // and could create nowhere.md through it.
  fs::create_symlink(dir_ / "nowhere.md", dir_ / "dangling.md");
  EXPECT_EQ(create_file_if_absent(dir_ / "dangling.md", "third"), false);
  EXPECT_FALSE(fs::exists(dir_ / "nowhere.md"));
  // Just profile.md and the link: the refused calls left no temporary either.
  EXPECT_EQ(entry_count(), 2u);
}

}  // namespace
}  // namespace tavolen::core::vault
