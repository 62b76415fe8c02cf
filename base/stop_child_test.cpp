#include "base/stop_child.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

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

// A group whose leader ended on the first signal is sent SIGKILL only when
// the stop says so; a leader that outlived the grace is killed with its
// group either way. The member ignores SIGTERM, so its end shows the
// group's SIGKILL.
TEST(StopChildTest, KillsTheGroupOfALeaderThatEndedInTimeOnlyWhenAsked) {
  const struct {
    const char* name;
    const char* leader_traps;
    ChildStop stop;
    bool outlived;
    int leader_ended_by;
    bool member_ends;
  } cases[] = {
      {"always, the leader ends on the first signal",
       "",
       {SIGTERM, StopTarget::kGroup, 60s, GroupKill::kAlways},
       false,
       SIGTERM,
       true},
      {"after the grace only, the leader ends on the first signal",
       "",
       {SIGTERM, StopTarget::kGroup, 60s, GroupKill::kAfterGrace},
       false,
       SIGTERM,
       false},
      {"always, the leader ignores the first signal",
       "trap '' TERM; ",
       {SIGTERM, StopTarget::kGroup, 50ms, GroupKill::kAlways},
       true,
       SIGKILL,
       true},
      {"after the grace only, the leader ignores the first signal",
       "trap '' TERM; ",
       {SIGTERM, StopTarget::kGroup, 50ms, GroupKill::kAfterGrace},
       true,
       SIGKILL,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Started leader = start_shell(std::string(c.leader_traps) +
                                       "sh -c \"trap '' TERM; echo \\$\\$; exec sleep 60\" & wait");
    ASSERT_GT(leader.pid, 0);
    const pid_t member = std::stoi(leader.first_line);
    const FileDescriptor member_exit(static_cast<int>(::syscall(SYS_pidfd_open, member, 0)));
    ASSERT_TRUE(member_exit);

    EXPECT_EQ(stop_child(leader.pid, c.stop), c.outlived);
    const auto status = reap(leader.pid);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->signal(), c.leader_ended_by);

    // Nothing but the stop's SIGKILL ends the member: a member left running
    // is seen at once, one killed within the bound.
    pollfd ended{member_exit.get(), POLLIN, 0};
    const int ready = ::poll(&ended, 1, c.member_ends ? 10'000 : 0);
    EXPECT_EQ(ready == 1, c.member_ends);
    if (ready != 1) ::kill(member, SIGKILL);
  }
}

// Notes every signal a stop sends and passes it on to one process through
// its pidfd, which no other process can take over.
struct NotedSignals {
  int pidfd = -1;
  std::vector<int> sent;
  StopSignaller signaller() {
    return [this](int signal) {
      sent.push_back(signal);
      (void)::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
    };
  }
};

// The signals go where the caller sends them, not to the child waited for:
// the leader, never signalled, ends when its member does and exits with the
// member's signal (128 + its number).
TEST(StopChildTest, SendsThroughTheCallerAndWaitsForTheChild) {
  const struct {
    const char* name;
    const char* member_traps;
    ChildStop stop;
    bool outlived;
    std::vector<int> sent;
    int leader_exit_code;
  } cases[] = {
      {"the member ends on the first signal; the group is not killed after",
       "",
       {SIGTERM, StopTarget::kGroup, 60s, GroupKill::kAfterGrace},
       false,
       {SIGTERM},
       128 + SIGTERM},
      {"the member ends on the first signal; the group is killed after",
       "",
       {SIGTERM, StopTarget::kGroup, 60s, GroupKill::kAlways},
       false,
       {SIGTERM, SIGKILL},
       128 + SIGTERM},
      {"the member ends on the first signal; a single process is not killed after",
       "",
       {SIGTERM, StopTarget::kProcess, 60s, GroupKill::kAlways},
       false,
       {SIGTERM},
       128 + SIGTERM},
      {"the member ignores the first signal",
       "trap '' TERM; ",
       {SIGTERM, StopTarget::kGroup, 50ms, GroupKill::kAfterGrace},
       true,
       {SIGTERM, SIGKILL},
       128 + SIGKILL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Its shell's note of how the member ended stays out of the test's output.
    const Started leader = start_shell("exec 2>/dev/null; sh -c \"" + std::string(c.member_traps) +
                                       "echo \\$\\$; exec sleep 60\" & wait $!");
    ASSERT_GT(leader.pid, 0);
    const pid_t member = std::stoi(leader.first_line);
    const FileDescriptor member_pidfd(static_cast<int>(::syscall(SYS_pidfd_open, member, 0)));
    ASSERT_TRUE(member_pidfd);
    NotedSignals noted{member_pidfd.get(), {}};

    EXPECT_EQ(stop_child(leader.pid, c.stop, noted.signaller()), c.outlived);
    EXPECT_EQ(noted.sent, c.sent);
    const auto status = reap(leader.pid);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exited()) << "the leader was signalled";
    EXPECT_EQ(status->exit_code(), c.leader_exit_code);
  }
}

// An abandoned stop returns without waiting out the grace and sends nothing
// more: the child, which ignores the first signal, still runs afterwards.
TEST(StopChildTest, AnAbandonedStopSendsNothingMore) {
  const struct {
    const char* name;
    bool abandoned_before;  // else from another thread once the first signal went
  } cases[] = {
      {"abandoned before the stop began", true},
      {"abandoned while the stop waits", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Started child = start_shell("trap '' TERM; echo; exec sleep 60");
    ASSERT_GT(child.pid, 0);
    const FileDescriptor pidfd(static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0)));
    ASSERT_TRUE(pidfd);
    NotedSignals noted{pidfd.get(), {}};
    std::stop_source abandon;
    if (c.abandoned_before) abandon.request_stop();
    std::thread abandoning;
    const StopSignaller passing_on = noted.signaller();
    const auto send = [&](int signal) {
      passing_on(signal);
      if (!c.abandoned_before && !abandoning.joinable()) {
        abandoning = std::thread([&abandon] { abandon.request_stop(); });
      }
    };

    // A grace the test would wait out, were the abandonment missed.
    EXPECT_TRUE(
        stop_child(child.pid, {SIGTERM, StopTarget::kProcess, 600s}, send, abandon.get_token()));
    if (abandoning.joinable()) abandoning.join();
    EXPECT_EQ(noted.sent, std::vector<int>{SIGTERM});
    const auto running = reap_if_exited(child.pid);
    ASSERT_TRUE(running.has_value());
    EXPECT_FALSE(running->has_value()) << "the child was ended";

    ::kill(child.pid, SIGKILL);
    const auto status = reap(child.pid);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->signal(), SIGKILL);
  }
}

}  // namespace
}  // namespace tavolen::base
