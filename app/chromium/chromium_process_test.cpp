// The process start with a stand-in for the helper: what it inherits, its
// group, its exit and the kill of what it leaves behind.

#include "app/chromium/chromium_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"

namespace tavolen::app::chromium {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that is absent or cannot be opened reads as an empty string, so the polling loops may
// call this before the file exists or after the process is gone.
std::string spawned_file(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// True when the process has ended (gone, or a zombie nobody reaped yet).
bool process_ended(pid_t pid) {
  // The stat file disappears with the process, so a failed open already means that it has ended.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The command name stands in parentheses and may itself contain spaces or ")", so the search
  // runs from the end. In "12 (sleep) Z 1" the state letter is two characters after the last ")".
  const auto paren = text.rfind(')');
  return paren != std::string::npos && text.compare(paren + 2, 1, "Z") == 0;
}

class ChromiumProcessSpawnTest : public ::testing::Test {
 protected:
  fs::path script(const std::string& body) {
    const auto path = dir_.path() / "fake-helper.sh";
    // The stream is a temporary, closed at the end of this statement. The script is therefore
    // complete and no longer open for writing when spawn() executes it; an executable still open
    // for writing can be refused.
    std::ofstream(path) << "#!/bin/sh\nout='" << dir_.path().string() << "'\n" << body;
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  LaunchOptions options(const fs::path& helper) {
    LaunchOptions launch;
    launch.helper = helper;
    launch.profile_dir = dir_.path() / "profile";
    // Every lookup answers "not set", so the variables of the test run cannot change the launch
    // arguments.
    launch.env = [](std::string_view) { return std::nullopt; };
    launch.default_page = "http://127.0.0.1:9/";
    return launch;
  }
  tavolen::testing::TempDir dir_;
};

// The script reports its arguments through a file and its descriptor 4 through the socket, then
// execs `sleep`. The exec keeps the pid, the group and the descriptors, so /proc shows what the
// helper was given.
TEST_F(ChromiumProcessSpawnTest, PipeOnThreeAndFourNothingElseOwnGroup) {
  // Becomes `sleep` with exactly what it inherited.
  const auto helper = script(
      "printf '%s\\n' \"$@\" > \"$out/args\"\n"
      "printf 'hello\\0' >&4\n"
      "exec sleep 30\n");
  auto process = ChromiumProcess::spawn(options(helper));
  ASSERT_TRUE(process.has_value()) << process.error().to_string();
  const pid_t pid = (*process)->pid();
  // Ownership of the descriptor moves to the test, which has to close it itself at the end.
  const int fd = (*process)->take_devtools_fd();
  char got[6] = {};
  ASSERT_EQ(::read(fd, got, sizeof got), 6);
  // The explicit length 6 keeps the trailing NUL, which is the terminator of a DevTools message;
  // without it the string would stop at "hello".
  EXPECT_EQ(std::string(got, 6), std::string("hello\0", 6));
  const auto proc = fs::path("/proc") / std::to_string(pid);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Until the exec, "comm" names the script, and the descriptors could still include those the
  // shell opened for its own use.
  while (spawned_file(proc / "comm") != "sleep\n" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(spawned_file(proc / "comm"), "sleep\n");
  EXPECT_EQ(::getpgid(pid), pid) << "a process group of its own";
  // The dynamic loader of `sleep` opens and closes its libraries first.
  std::map<int, std::string> fds;
  do {
    // Each pass starts afresh, or a library's descriptor seen once would stay in the map and the
    // count would never settle at 5.
    fds.clear();
    std::error_code failure;
    for (const auto& entry : fs::directory_iterator(proc / "fd", failure)) {
      // A descriptor can be closed between the listing and this call; it then sets `failure` and
      // is left out.
      const auto target = fs::read_symlink(entry.path(), failure);
      if (!failure) fds[std::stoi(entry.path().filename().string())] = target.string();
    }
  } while (fds.size() != 5 && std::chrono::steady_clock::now() < deadline);
  ASSERT_EQ(fds.size(), 5u) << "0 to 4 and nothing else";
  for (int n = 0; n <= 2; ++n) EXPECT_EQ(fds[n], "/dev/null") << n;
  EXPECT_TRUE(fds[3].starts_with("socket:")) << fds[3];
  EXPECT_EQ(fds[3], fds[4]) << "Chromium reads 3 and writes 4 of one socket";
  // "$@" leaves out the program's own path, so the list begins with the first real argument.
  EXPECT_EQ(
      spawned_file(dir_.path() / "args"),
      "--headless\n--remote-debugging-pipe\n--user-data-dir=" + (dir_.path() / "profile").string() +
          "\n--disable-backgrounding-occluded-windows\nhttp://127.0.0.1:9/\n");
  const int status = (*process)->stop(0ms);
  ::close(fd);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

// The environment of a running process, one "NAME=value" each.
std::vector<std::string> environment_of(pid_t pid) {
  std::vector<std::string> entries;
  std::istringstream text(spawned_file(fs::path("/proc") / std::to_string(pid) / "environ"));
  // The entries are separated by NUL, not by line feeds, so a value containing a line feed stays
  // in one piece.
  for (std::string entry; std::getline(text, entry, '\0');) entries.push_back(entry);
  return entries;
}

TEST_F(ChromiumProcessSpawnTest, TheProvidersKeysStayBehind) {
  struct Variable {
    const char* name;
    bool kept;
  };
  const std::vector<Variable> variables{{"ANTHROPIC_API_KEY", false},
                                        {"OPENAI_API_KEY", false},
                                        {"GEMINI_API_KEY", false},
                                        {"GOOGLE_API_KEY", false},
                                        {"TAVOLEN_TEST_KEPT", true}};
  // The variables are set in the test's own process because spawn() copies `environ` when it
  // builds the plan. They can be unset as soon as it returns, and are, ahead of the first
  // assertion, so a failure does not leak them into later tests.
  for (const auto& variable : variables) ::setenv(variable.name, "value-of-the-test", 1);
  auto process = ChromiumProcess::spawn(options(script("exec sleep 30\n")));
  for (const auto& variable : variables) ::unsetenv(variable.name);
  ASSERT_TRUE(process.has_value()) << process.error().to_string();
  const pid_t pid = (*process)->pid();
  const auto proc = fs::path("/proc") / std::to_string(pid);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (spawned_file(proc / "comm") != "sleep\n" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(spawned_file(proc / "comm"), "sleep\n");
  const auto environment = environment_of(pid);
  // An unreadable environment gives an empty list, which would satisfy the checks for the four
  // removed keys without proving anything.
  ASSERT_FALSE(environment.empty());
  for (const auto& variable : variables) {
    const std::string entry = std::string(variable.name) + "=value-of-the-test";
    EXPECT_EQ(std::find(environment.begin(), environment.end(), entry) != environment.end(),
              variable.kept)
        << variable.name;
  }
  (*process)->stop(0ms);
}

TEST_F(ChromiumProcessSpawnTest, ExitStatusIsTheProcesss) {
  auto process = ChromiumProcess::spawn(options(script("exit 3\n")));
  ASSERT_TRUE(process.has_value());
  // The script must end by itself first: stop(0ms) straight after the start could kill it before
  // it reaches `exit 3`. Once it has exited, stop() sends no signal and returns the status the
  // supervisor stored.
  EXPECT_TRUE((*process)->wait_for_exit(10s));
  const int status = (*process)->stop(0ms);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST_F(ChromiumProcessSpawnTest, StopKillsTheGroupAfterTheGrace) {
  // A shell without job control leaves its background child in its own process group, so a signal
  // to the group reaches both.
  const auto helper = script("sleep 30 &\necho $! > \"$out/child\"\nwait\n");
  auto process = ChromiumProcess::spawn(options(helper));
  ASSERT_TRUE(process.has_value());
  const auto child_file = dir_.path() / "child";
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The redirection creates the file before `echo` writes to it, so the loop waits for content and
  // not for mere existence.
  while (spawned_file(child_file).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  const pid_t child = static_cast<pid_t>(std::stol(spawned_file(child_file)));
  // A zero timeout only asks for the present state; false shows that the shell is still waiting
  // when stop() is called.
  EXPECT_FALSE((*process)->wait_for_exit(0ms));
  const int status = (*process)->stop(20ms);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_TRUE((*process)->exited());
  // The group went with it.
  while (!process_ended(child) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(process_ended(child));
  // Again: nothing more to do.
  EXPECT_EQ((*process)->stop(0ms), status);
}

TEST_F(ChromiumProcessSpawnTest, MissingHelperIsAnError) {
  const auto missing = dir_.path() / "no-helper";
  const auto process = ChromiumProcess::spawn(options(missing));
  ASSERT_FALSE(process.has_value());
  // The supervisor thread hands the start error back through the promise, and spawn() puts the
  // helper's path in front of the system's text. The error number survives that step, so callers
  // can still tell ENOENT from other causes.
  EXPECT_EQ(process.error().own_text(),
            "chromium: cannot start " + missing.string() + ": No such file or directory");
  EXPECT_EQ(process.error().kind(), base::Error::Kind::Io);
  ASSERT_NE(process.error().io_error(), nullptr);
  EXPECT_EQ(process.error().io_error()->code.value(), ENOENT);
}

}  // namespace
}  // namespace tavolen::app::chromium
