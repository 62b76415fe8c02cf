/*
 * Exercises write_new_file against real temporary directories: once with the wanted names taken,
 * once with a write that fails part-way.
 */
#include "app/import/new_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::app::import {
namespace {

namespace fs = std::filesystem;

TEST(NewFileTest, WritesUnderTheFirstFreeNameWithoutFollowingALink) {
  testing::TempDir dir;
  testing::TempDir elsewhere;
  testing::write_file(dir.path() / "a.md", "old");
  // The link's target does not exist, yet the link occupies "a 2.md", so the next free name is "a
  // 3.md". Writing through it would create "planted".
  fs::create_symlink(elsewhere.path() / "planted", dir.path() / "a 2.md");
  const auto written = write_new_file(dir.path(), "a.md", "new");
  ASSERT_TRUE(written.has_value()) << written.error().to_string();
  EXPECT_EQ(*written, dir.path() / "a 3.md");
  EXPECT_EQ(testing::read_file(*written), "new");
  EXPECT_EQ(testing::read_file(dir.path() / "a.md"), "old");
  EXPECT_FALSE(fs::exists(elsewhere.path() / "planted"));
}

TEST(NewFileTest, AFailedWriteLeavesNoPartialFile) {
  testing::TempDir dir;
  // A file-size limit makes the write stop part-way with EFBIG.
  struct sigaction ignore {};
  // SIGXFSZ ends the process by default; ignored, it lets write return EFBIG.
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &before), 0);
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  // Only the soft limit drops, to 16 bytes, so it can be raised again without privileges.
  const rlimit small{16, limit.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto written = write_new_file(dir.path(), "big.bin", std::string(4096, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &limit);
  ::sigaction(SIGXFSZ, &before, nullptr);
  // Asserted after the limit and handler are restored, because a failed ASSERT returns at once.
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().own_text(), "File too large (os error 27)");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace tavolen::app::import
