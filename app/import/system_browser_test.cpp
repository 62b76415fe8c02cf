// The sign-in browser gets the application's environment without the model
// providers' API keys, and Chrome none of our descriptors but the standard
// streams. Stand-ins take the browsers' places and write down what they got.

#include "app/import/system_browser.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/child_exit.h"
#include "base/spawn.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace tavolen::app::import {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One value for all the variables the tests set, so a check can look for the exact entry
// "NAME=value".
constexpr const char* kMarker = "value-of-the-test";
// A fixed number, so the test can look for this very descriptor in the child's list.
constexpr int kLeakedFd = 57;

// Spelled out here rather than taken from the filter under test, so a name missing there shows up
// as a failure.
const std::vector<std::string> kProviderKeys{"ANTHROPIC_API_KEY", "OPENAI_API_KEY",
                                             "GEMINI_API_KEY", "GOOGLE_API_KEY"};

// A file that cannot be opened reads as empty; the checks on the reports fail on empty text.
std::string whole_file(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A program that writes its environment and its descriptors into `out`,
// each file renamed into place once whole.
fs::path write_stand_in(const fs::path& path, const fs::path& out) {
  // In the script $$ is the shell's own process, so the report describes what was launched and not
  // the cat or ls it runs. "environ" is renamed last: once it exists, "fds" is complete as well.
  // The temporary stream closes the file at the end of this statement, which matters because Linux
  // refuses to execute a file that is still open for writing.
  std::ofstream(path) << "#!/bin/sh\n"
                      << "out='" << out.string() << "'\n"
                      << "cat /proc/$$/environ > \"$out/environ.part\"\n"
                      << "ls /proc/$$/fd > \"$out/fds.part\"\n"
                      << "mv \"$out/fds.part\" \"$out/fds\"\n"
                      << "mv \"$out/environ.part\" \"$out/environ\"\n";
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// Waits for the stand-in's report (written by another process).
bool report_arrived(const fs::path& out) {
  // The launch is not waited for, so the report is polled for, with a limit that turns a browser
  // that never ran into a failure instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!fs::exists(out / "environ")) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::vector<std::string> entries_of(const std::string& environment) {
  std::vector<std::string> entries;
  std::istringstream text(environment);
  // Entries in /proc environ end with a NUL byte, so splitting there keeps a value that contains
  // newlines in one piece.
  for (std::string entry; std::getline(text, entry, '\0');) entries.push_back(entry);
  return entries;
}

template <typename T>
bool holds(const std::vector<T>& list, const T& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

void expect_no_provider_keys(const fs::path& out) {
  const auto entries = entries_of(whole_file(out / "environ"));
  // With no entries the checks for absent keys would all pass without proving anything. This
  // assertion leaves only the helper, not the test that called it.
  ASSERT_FALSE(entries.empty());
  for (const auto& key : kProviderKeys) EXPECT_FALSE(holds(entries, key + "=" + kMarker)) << key;
  // Shows that the rest of the environment was handed on, not just an empty one.
  EXPECT_TRUE(holds(entries, std::string("TAVOLEN_TEST_KEPT=") + kMarker));
}

TEST(SignInBrowser, ChromeGetsNeitherTheKeysNorOurDescriptors) {
  tavolen::testing::TempDir dir;
  fs::create_directories(dir.path() / "bin");
  fs::create_directories(dir.path() / "out");
  write_stand_in(dir.path() / "bin" / "google-chrome", dir.path() / "out");
  // A descriptor opened without close-on-exec, as a library might leave one.
  const int opened = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(opened, 0);
  // dup2 leaves close-on-exec off on the new descriptor, so it would reach the child unless the
  // launch closes it.
  ASSERT_EQ(::dup2(opened, kLeakedFd), kLeakedFd);
  ::close(opened);
  // Copied into a string before setenv, which may invalidate the pointer getenv gave.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", ((dir.path() / "bin").string() + ":" + path).c_str(), 1);
  for (const auto& key : kProviderKeys) ::setenv(key.c_str(), kMarker, 1);
  ::setenv("TAVOLEN_TEST_KEPT", kMarker, 1);
  // The keys, the search path and the open descriptor must all be in place by now, as the child
  // gets its environment and descriptors during this call.
  const auto opened_browser = open_system_browser("http://127.0.0.1:9/sign-in", true);
  // Restored before the first assertion on the result, since a failing ASSERT returns at once and
  // would leave the changes to later tests. The child already has its own copy.
  for (const auto& key : kProviderKeys) ::unsetenv(key.c_str());
  ::unsetenv("TAVOLEN_TEST_KEPT");
  ::setenv("PATH", path.c_str(), 1);
  ::close(kLeakedFd);
  ASSERT_TRUE(opened_browser) << opened_browser.error().to_string();
  ASSERT_TRUE(report_arrived(dir.path() / "out"));
  expect_no_provider_keys(dir.path() / "out");
  // ls writes one number per line, and reading stops at the end of the text.
  std::istringstream fds(whole_file(dir.path() / "out" / "fds"));
  std::vector<int> numbers;
  for (int fd; fds >> fd;) numbers.push_back(fd);
  // Also proves that the list was read, without which the next check would mean nothing.
  EXPECT_TRUE(holds(numbers, 2)) << "the standard streams stay";
  EXPECT_FALSE(holds(numbers, kLeakedFd));
}

// The child of the next test, in a process of its own: GIO reads the
// desktop's folders once per process, so they are set before its start.
TEST(SignInBrowserChild, OpensTheDefaultBrowser) {
  // In an ordinary run of the tests this would open the user's real browser, so it needs the
  // variable that the next test sets.
  if (std::getenv("TAVOLEN_SIGN_IN_CHILD") == nullptr) {
    GTEST_SKIP() << "run by SignInBrowser.TheDefaultBrowserGetsNoKeys";
  }
  const auto opened = open_system_browser("http://127.0.0.1:9/sign-in", false);
  ASSERT_TRUE(opened) << opened.error().to_string();
}

TEST(SignInBrowser, TheDefaultBrowserGetsNoKeys) {
  tavolen::testing::TempDir dir;
  const fs::path data = dir.path() / "data";
  const fs::path config = dir.path() / "config";
  fs::create_directories(data / "applications");
  fs::create_directories(config);
  fs::create_directories(dir.path() / "out");
  const fs::path stand_in = write_stand_in(dir.path() / "stand-in-browser", dir.path() / "out");
  std::ofstream(data / "applications" / "tavolen-stand-in.desktop")
      << "[Desktop Entry]\nType=Application\nName=Stand-in\nExec=" << stand_in.string()
      << " %u\nMimeType=x-scheme-handler/http;\n";
  std::ofstream(config / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/http=tavolen-stand-in.desktop\n";

  // The link names the running test binary, which is started again with only the child test
  // selected.
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args{exe, "--gtest_filter=SignInBrowserChild.*"};
  // The system-wide folders point to paths that are not created, so no installed browser can be
  // picked.
  std::vector<std::string> vars{"TAVOLEN_SIGN_IN_CHILD=1",
                                "TAVOLEN_TEST_KEPT=" + std::string(kMarker),
                                "XDG_DATA_HOME=" + data.string(),
                                "XDG_DATA_DIRS=" + (dir.path() / "no-data").string(),
                                "XDG_CONFIG_HOME=" + config.string(),
                                "XDG_CONFIG_DIRS=" + (dir.path() / "no-config").string(),
                                "HOME=" + dir.path().string()};
  for (const auto& key : kProviderKeys) vars.push_back(key + "=" + kMarker);
  // The remaining variables are inherited. Those set above are left out here, because a name
  // listed twice would leave it open which value counts.
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    // Ours in place of these; no desktop session to hand the launch to.
    if (name.starts_with("XDG_") || name == "HOME" || name == "DBUS_SESSION_BUS_ADDRESS" ||
        holds(kProviderKeys, name)) {
      continue;
    }
    vars.push_back(text);
  }
  base::SpawnPlan plan;
  plan.program = exe;
  plan.argv = std::move(args);
  plan.env = std::move(vars);
  const auto child = base::spawn(plan);
  ASSERT_TRUE(child.has_value()) << child.error().to_string();
  // Waits for the child test to end, so its result can be judged.
  const auto ended = base::reap(*child);
  ASSERT_TRUE(ended.has_value()) << ended.error().to_string();
  ASSERT_EQ(ended->exit_code(), 0) << ended->wait_status;
  ASSERT_TRUE(report_arrived(dir.path() / "out"));
  expect_no_provider_keys(dir.path() / "out");
}

}  // namespace
}  // namespace tavolen::app::import
