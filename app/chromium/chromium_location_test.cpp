/*
 * Checks link resolution, the two start-up messages and the making of the profile directory, using
 * files and links in a temporary directory instead of a real Chromium.
 */
#include "app/chromium/chromium_location.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testing/captured_log.h"
#include "testing/temp_dir.h"

namespace tavolen::app::chromium {
namespace {

namespace fs = std::filesystem;

class ChromiumLocationTest : public ::testing::Test {
 protected:
  fs::path make_file(const std::string& name, fs::perms perms) {
    const auto path = dir_.path() / name;
    // The temporary stream closes at the end of this statement, so the content is written before
    // the permissions change.
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, perms);
    return path;
  }
  tavolen::testing::TempDir dir_;
};

TEST_F(ChromiumLocationTest, ResolvesTheLinkToItsRealPath) {
  const auto real = make_file("real-chromium", fs::perms::owner_all);
  fs::create_symlink(real, dir_.path() / "chromium");
  std::ostringstream err;
  // The expected path is made canonical too, as the temporary directory may itself lie behind a
  // symbolic link.
  EXPECT_EQ(locate_chromium(dir_.path(), err), fs::canonical(real));
  EXPECT_EQ(err.str(), "");
}

TEST_F(ChromiumLocationTest, MissingOrUnusableChromiumIsReported) {
  std::ostringstream missing;
  // Must run before the link is made below, while the directory is still empty.
  EXPECT_FALSE(locate_chromium(dir_.path(), missing).has_value());
  EXPECT_EQ(missing.str(),
            "tavolen: CEF framework not found (unbundled build?); the browser pane is "
            "unavailable\n");

  fs::create_symlink(dir_.path() / "nowhere", dir_.path() / "chromium");
  std::ostringstream dangling;
  EXPECT_FALSE(locate_chromium(dir_.path(), dangling).has_value());
  EXPECT_EQ(dangling.str(), missing.str());
}

TEST_F(ChromiumLocationTest, NotExecutableFailsToLoad) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may execute any file";
  // A plain file under the link's name will do, since canonical accepts either. It passes the
  // regular-file test and fails only for want of an execute bit, which gives the second message.
  make_file("chromium", fs::perms::owner_read | fs::perms::owner_write);
  std::ostringstream err;
  EXPECT_FALSE(locate_chromium(dir_.path(), err).has_value());
  EXPECT_EQ(err.str(), "tavolen: CEF framework failed to load; the browser pane is unavailable\n");
}

TEST_F(ChromiumLocationTest, ProfileDirectoryIsMadeInTheDataDirectory) {
  // Neither a nor b exists yet, so the parents have to be created as well.
  const auto data = dir_.path() / "a" / "b";
  const auto profile = browser_profile_dir(data);
  if (!profile) FAIL() << "profile has no value";
  EXPECT_EQ(*profile, data / "browser-profile");
  EXPECT_TRUE(fs::is_directory(*profile));
  // Existing: still fine.
  EXPECT_EQ(browser_profile_dir(data), profile);
}

TEST_F(ChromiumLocationTest, ProfileDirectoryThatCannotBeMadeIsAnErrorEvent) {
  tavolen::testing::CapturedLog log;
  // The blocker's permissions play no part: a regular file cannot contain a directory.
  const auto blocker = make_file("file", fs::perms::owner_all);
  EXPECT_FALSE(browser_profile_dir(blocker).has_value());
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  // Only the start is compared, because the rest is the system's own error text.
  EXPECT_TRUE(lines[0].starts_with("error chromium: per-vault cache dir unavailable: "))
      << lines[0];
}

}  // namespace
}  // namespace tavolen::app::chromium
