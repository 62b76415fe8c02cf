// The host's start without a real Chromium: options of the application,
// and a start that fails.

#include "app/chromium/chromium_host.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/chromium/chromium_location.h"
#include "testing/captured_log.h"
#include "testing/temp_dir.h"

namespace tavolen::app::chromium {
namespace {

namespace fs = std::filesystem;

// Needs the build's link: the expected path is the link's target, since locate_chromium resolves
// it. The profile directory must exist on disk afterwards, not just be named, and nothing may be
// printed.
TEST(ApplicationHostOptions, ChromiumHelperAndProfileBesideTheExecutable) {
  tavolen::testing::TempDir data;
  std::ostringstream err;
  const auto options = application_host_options(data.path(), err);
  const auto dir = current_executable_dir();
  if (!dir) FAIL() << "the test program's directory is unknown";
  // The build links Chromium beside the executables.
  EXPECT_EQ(options.chromium, fs::canonical(*dir / "chromium")) << err.str();
  EXPECT_EQ(options.helper, *dir / "tavolen-helper");
  EXPECT_EQ(options.profile_dir, data.path() / "browser-profile");
  EXPECT_TRUE(fs::is_directory(options.profile_dir));
  EXPECT_EQ(err.str(), "");
}

// A regular file stands in for the data directory, so no directory can be created below it.
// Chromium must then be absent from the options even if the link resolves.
TEST(ApplicationHostOptions, NoProfileNoChromium) {
  tavolen::testing::TempDir data;
  tavolen::testing::CapturedLog log;
  const auto blocker = data.path() / "file";
  std::ofstream(blocker) << "x";
  std::ostringstream err;
  EXPECT_FALSE(application_host_options(blocker, err).chromium.has_value());
}

// A path is set for chromium so that the start gets past its first check and fails at the missing
// helper instead. The second ensure_started must add no event, hence exactly one line. The final
// shutdown covers a host that has no process to stop.
TEST(ChromiumHostStart, FailedStartIsAnErrorEventAndNotRetried) {
  tavolen::testing::TempDir data;
  tavolen::testing::CapturedLog log;
  HostOptions options;
  options.chromium = "/usr/bin/chromium";
  options.helper = data.path() / "no-helper";
  options.profile_dir = data.path();
  ChromiumHost host(options);
  host.ensure_started();
  host.ensure_started();
  EXPECT_FALSE(host.is_started());
  EXPECT_EQ(host.browser(), nullptr);
  EXPECT_FALSE(host.pid().has_value());
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u) << "one attempt only";
  EXPECT_EQ(lines[0], "error chromium: cannot start " + options.helper.string() +
                          ": No such file or directory");
  host.shutdown();
}

}  // namespace
}  // namespace tavolen::app::chromium
