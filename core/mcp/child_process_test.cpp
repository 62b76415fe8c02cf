/*
 * Starts real /bin/sh children and checks how they end, what a failed start reports and which
 * environment variables reach them. `ended` looks at one pid through kill and /proc, and
 * `ended_within` polls it, because dropping a child returns before the child is gone. `read_line`
 * takes what a child prints from its pipe.
 */
#include "core/mcp/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <thread>

#include "base/file.h"

namespace tavolen::core::mcp {
namespace {

using namespace std::chrono_literals;

// Gone, or only a zombie waiting for whichever parent inherited it.
bool ended(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  // The process may go between the two looks; a stat file that cannot be
  // read any more reads as empty, which is an ended process.
  const std::string text =
      base::read_file("/proc/" + std::to_string(pid) + "/stat").value_or(std::string());
  // The name in parentheses may itself hold ')' or spaces, so the last ')' counts. In "123 (sh) Z
  // 1" it is at index 7 and the state letter at 9.
  const auto close = text.rfind(')');
  return close == std::string::npos || text.substr(close + 2, 1) == "Z";
}

bool ended_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ended(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Makes the pipe blocking first, so the read waits for output; stops at a newline, end of file or
// an error.
std::string read_line(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

TEST(ChildProcess, DroppingItEndsTheWholeProcessGroup) {
  // The shell starts a grandchild that ignores SIGTERM and reports its id.
  auto started = ChildProcess::start(
      {"/bin/sh", {"-c", "trap '' TERM; sleep 1000 & echo $!; wait"}, {}}, 200ms);
  ASSERT_TRUE(started.has_value()) << started.error().to_string();
  std::optional<ChildProcess> child(std::move(*started));
  const pid_t grandchild = std::stoi(read_line(child->take_stdout().get()));
  const pid_t shell = child->pid();
  EXPECT_EQ(::getpgid(grandchild), shell) << "the child leads a group of its own";
  EXPECT_FALSE(ended(grandchild));

  // The shell and the sleep it starts both ignore SIGTERM, since ignored signals stay ignored
  // across exec, so only the SIGKILL after the 200 ms grace can end them.
  child.reset();
  EXPECT_TRUE(ended_within(shell, 5s));
  EXPECT_TRUE(ended_within(grandchild, 5s));
}

TEST(ChildProcess, ProgramsThatCannotRunGiveTheSystemsText) {
  EXPECT_EQ(ChildProcess::start({"/nonexistent/program", {}, {}}).error().to_string(),
            "No such file or directory");
  EXPECT_EQ(ChildProcess::start({"no-such-program-on-the-path-xyz", {}, {}}).error().to_string(),
            "No such file or directory");
}

TEST(ChildProcess, ProviderKeysAreWithheldUnlessConfiguredForTheChild) {
  ::setenv("GEMINI_API_KEY", "sk-inherited", 1);
  ::setenv("GOOGLE_API_KEY", "sk-inherited", 1);
  // The child takes its environment at the start, so the two variables can be unset again before
  // the assertion, which may leave the test.
  auto started = ChildProcess::start(
      {"/bin/sh",
       {"-c", "echo \"${GEMINI_API_KEY-unset} ${GOOGLE_API_KEY-unset} ${TAVOLEN_X-unset}\""},
       {{"GOOGLE_API_KEY", "configured"}, {"TAVOLEN_X", "x"}}});
  ::unsetenv("GEMINI_API_KEY");
  ::unsetenv("GOOGLE_API_KEY");
  ASSERT_TRUE(started.has_value()) << started.error().to_string();
  EXPECT_EQ(read_line(started->take_stdout().get()), "unset configured x");
}

}  // namespace
}  // namespace tavolen::core::mcp
