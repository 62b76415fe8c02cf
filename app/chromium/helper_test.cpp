// tavolen-helper, run from a folder of its own with a stand-in for Chromium.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/chromium/chromium_location.h"
#include "base/child_exit.h"
#include "base/file.h"
#include "base/spawn.h"
#include "testing/temp_dir.h"

// POSIX leaves this declaration to the program. run() walks the array up to its null terminator.
extern char** environ;

namespace tavolen::app::chromium {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode and copies the whole buffer, so NUL bytes survive; the recorded argument
// lists are separated by them. A file that can't be opened gives an empty string.
std::string helper_output(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A copy of the helper in `dir` (a copy, not a link: the helper finds
// Chromium beside its own real path).
fs::path install_helper(const fs::path& dir) {
  const auto built_dir = current_executable_dir();
  // ADD_FAILURE records the failure but doesn't return, so the next line uses value_or instead of
  // dereferencing an empty result.
  if (!built_dir) ADD_FAILURE() << "the test program's directory is unknown";
  const auto built = built_dir.value_or(fs::path()) / kHelperName;
  const auto copy = dir / kHelperName;
  fs::copy_file(built, copy);
  fs::permissions(copy, fs::perms::owner_all);
  return copy;
}

// `status` is the raw wait status, to be read with WIFEXITED and its relatives. When run() gives
// up early it stays 0, which looks like a normal exit, but the test has already been marked as
// failed.
struct Run {
  int status = 0;
  std::string err;
};

// Starts `program` with standard error sent to `err_file`, waits for it to end, then loads that
// file.
Run run(const fs::path& program, const std::vector<std::string>& args, const fs::path& err_file,
        const std::string& out_file) {
  Run result;
  base::SpawnPlan plan;
  plan.program = program.string();
  plan.argv = {program.string()};
  plan.argv.insert(plan.argv.end(), args.begin(), args.end());
  std::vector<std::string> env;
  for (char** var = environ; *var != nullptr; ++var) env.emplace_back(*var);
  env.push_back("HELPER_TEST_OUT=" + out_file);
  plan.env = std::move(env);
  auto err = base::FileDescriptor::open(err_file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!err) {
    ADD_FAILURE() << err_file << ": " << err.error().to_string();
    return result;
  }
  plan.descriptors = {{err->get(), STDERR_FILENO}};
  const auto pid = base::spawn(plan);
  if (!pid) {
    ADD_FAILURE() << "the helper did not start: " << pid.error().to_string();
    return result;
  }
  *err = {};
  // Waiting comes before reading the error file, so that what the child wrote up to its end is
  // there.
  const auto ended = base::reap(*pid);
  if (!ended) {
    ADD_FAILURE() << ended.error().to_string();
    return result;
  }
  result.status = ended->wait_status;
  result.err = helper_output(err_file);
  return result;
}

class HelperTest : public ::testing::Test {
 protected:
  tavolen::testing::TempDir dir_;
};

TEST_F(HelperTest, ExecsChromiumWithItsArgumentsByteForByte) {
  const auto helper = install_helper(dir_.path());
  const auto fake = dir_.path() / "fake-chromium.sh";
  {
    std::ofstream script(fake);
    // The script writes its own path and its arguments with a NUL after each, so an empty argument
    // or one with a space stays distinct. Exit code 7 is neither success nor a usual failure code,
    // so seeing it shows that the script's status came through.
    script << "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > \"$HELPER_TEST_OUT\"\nexit 7\n";
  }
  fs::permissions(fake, fs::perms::owner_all);
  fs::create_symlink(fake, dir_.path() / kChromiumLinkName);

  // An empty string, a space, bytes that aren't UTF-8 and quotes would be lost or altered if the
  // arguments passed through a shell or a text conversion.
  const std::vector<std::string> args = {"--headless", "--remote-debugging-pipe", "",
                                         "two words",  "not utf-8: \xff\xfe",     "--x=\"q\""};
  const auto out = dir_.path() / "args";
  const auto result = run(helper, args, dir_.path() / "err", out.string());
  ASSERT_TRUE(WIFEXITED(result.status)) << result.err;
  EXPECT_EQ(WEXITSTATUS(result.status), 7);
  // The first entry is the script's resolved path, not the link's, so the helper has to follow the
  // link before it execs.
  std::string expected = fs::canonical(fake).string() + '\0';
  for (const auto& arg : args) expected += arg + '\0';
  EXPECT_EQ(helper_output(out), expected);
}

TEST_F(HelperTest, AbortsWithoutChromium) {
  const auto helper = install_helper(dir_.path());
  // No link was created in the directory, so there is nothing to exec. The output path is unused
  // because the script never runs.
  const auto result = run(helper, {"--type=renderer"}, dir_.path() / "err", "/dev/null");
  ASSERT_TRUE(WIFSIGNALED(result.status));
  EXPECT_EQ(WTERMSIG(result.status), SIGABRT);
  EXPECT_NE(result.err.find("failed to load the CEF framework in helper mode"), std::string::npos)
      << result.err;
}

TEST_F(HelperTest, AbortsWhenTheLinkDangles) {
  const auto helper = install_helper(dir_.path());
  // create_symlink accepts a target that doesn't exist. The link itself is present here, yet the
  // outcome must match that of a missing link.
  fs::create_symlink(dir_.path() / "gone", dir_.path() / kChromiumLinkName);
  const auto result = run(helper, {}, dir_.path() / "err", "/dev/null");
  ASSERT_TRUE(WIFSIGNALED(result.status));
  EXPECT_NE(result.err.find("failed to load the CEF framework in helper mode"), std::string::npos);
}

}  // namespace
}  // namespace tavolen::app::chromium
