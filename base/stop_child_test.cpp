#include "base/stop_child.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <string>

#include "base/child_exit.h"
#include "base/file.h"
#include "base/spawn.h"

namespace tavolen::base {
namespace {

using namespace std::chrono_literals;

// A shell in a process group of its own whose standard output is ours: it
// says on its first line when it is ready (and what it has to tell).
struct Started {
  pid_t pid = -1;
  std::string first_line;
};

Started start_shell(const std::string& script) {
  auto pipe = make_pipe();
  EXPECT_TRUE(pipe.has_value());
  if (!pipe) return {};
  SpawnPlan plan;
  plan.program = "/bin/sh";
  plan.argv = {"sh", "-c", script};
  plan.descriptors = {{pipe->write.get(), 1}};
  plan.session = ChildSession::kNewProcessGroup;
  auto pid = spawn(plan);
  EXPECT_TRUE(pid.has_value()) << (pid ? "" : pid.error().to_string());
  if (!pid) return {};
  pipe->write = FileDescriptor();
  Started started{*pid, ""};
  std::array<char, 1> byte{};
  while (read_some(pipe->read.get(), byte).value_or(0) == 1 && byte[0] != '\n') {
    started.first_line += byte[0];
  }
  return started;
}

TEST(StopChildTest, SendsTheFirstSignalThenKillsWhatOutlivesTheGrace) {
  const struct {
    const char* name;
    const char* script;
    ChildStop stop;
    bool outlived;
    int ended_by;
  } cases[] = {
      {"ends on the first signal, not waiting out the grace",
       "echo; exec sleep 60",
       {SIGTERM, StopTarget::kProcess, 60s},
       false,
       SIGTERM},
      {"another first signal",
       "echo; exec sleep 60",
       {SIGHUP, StopTarget::kProcess, 60s},
       false,
       SIGHUP},
      {"ignores the first signal, killed after the grace",
       "trap '' TERM; echo; exec sleep 60",
       {SIGTERM, StopTarget::kProcess, 50ms},
       true,
       SIGKILL},
      {"no first signal, killed after the grace",
       "echo; exec sleep 60",
       {0, StopTarget::kProcess, 50ms},
       true,
       SIGKILL},
      {"a group leader that ends on the first signal",
       "echo; exec sleep 60",
       {SIGTERM, StopTarget::kGroup, 60s},
       false,
       SIGTERM},
      {"a group leader that ignores it",
       "trap '' TERM; echo; exec sleep 60",
       {SIGTERM, StopTarget::kGroup, 50ms},
       true,
       SIGKILL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Started child = start_shell(c.script);
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(stop_child(child.pid, c.stop), c.outlived);
    const auto status = reap(child.pid);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->signal(), c.ended_by);
  }
}

// The leader starts a member of its group that says its id once it is
// ready; the stop reaches the member only when the group is the target,
// and then also when the member ignores the first signal.
TEST(StopChildTest, ReachesTheGroupOnlyWhenAsked) {
  const struct {
    const char* name;
    const char* member_traps;
    StopTarget target;
    bool member_ends;
  } cases[] = {
      {"group", "", StopTarget::kGroup, true},
      {"group, member ignores the first signal", "trap '' TERM; ", StopTarget::kGroup, true},
      {"single process", "", StopTarget::kProcess, false},
      {"single process, member ignores the first signal", "trap '' TERM; ", StopTarget::kProcess,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Started leader = start_shell("sh -c \"" + std::string(c.member_traps) +
                                       "echo \\$\\$; exec sleep 60\" & wait");
    ASSERT_GT(leader.pid, 0);
    const pid_t member = std::stoi(leader.first_line);
    const FileDescriptor member_exit(static_cast<int>(::syscall(SYS_pidfd_open, member, 0)));
    ASSERT_TRUE(member_exit);

    EXPECT_FALSE(stop_child(leader.pid, {SIGTERM, c.target, 60s}));
    const auto status = reap(leader.pid);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->signal(), SIGTERM);

    // Readable once the member has ended; the bound only keeps a fault from
    // hanging the test.
    pollfd ended{member_exit.get(), POLLIN, 0};
    const int ready = ::poll(&ended, 1, c.member_ends ? 10'000 : 0);
    EXPECT_EQ(ready == 1, c.member_ends);
    if (ready != 1) ::kill(member, SIGKILL);
  }
}

}  // namespace
}  // namespace tavolen::base
