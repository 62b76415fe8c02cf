/*
 * Starts real child processes through spawn and checks what each one ends up with: signals,
 * descriptors, environment, directory, session, or a clear error. The parameterized tests run once
 * per start path, and the path is picked by setting death_signal, since spawn forks and execs
 * itself only when that is set. Most children are shell scripts that answer through their exit
 * code or a pipe, so run_to_end can start, reap and hand back the status in one step. The tests
 * after these cover the death signal, reaping and children on a pseudo-terminal.
 */
#include "base/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/child_exit.h"
#include "base/file.h"
#include "base/pty_spawn.h"

namespace tavolen::base {
namespace {

// Which way the child is started: posix_spawn, or fork and exec (a
// parent-death signal needs the latter).
enum class StartPath { kPosixSpawn, kForkExec };

std::string path_name(const testing::TestParamInfo<StartPath>& info) {
  return info.param == StartPath::kPosixSpawn ? "PosixSpawn" : "ForkExec";
}

SpawnPlan shell_plan(const std::string& script, StartPath path) {
  SpawnPlan plan;
  plan.program = "/bin/sh";
  plan.argv = {"sh", "-c", script};
  // The signal only selects the path here: run_to_end reaps on the thread that started the child,
  // so that thread does not end first.
  if (path == StartPath::kForkExec) plan.death_signal = SIGKILL;
  return plan;
}

// Blocks until the child ends, so a script may write no more than a pipe holds if its output is
// read afterwards. A failed start or reap is recorded and comes back as ExitStatus{-1}, letting
// the caller's checks go on.
ExitStatus run_to_end(const SpawnPlan& plan) {
  auto pid = spawn(plan);
  EXPECT_TRUE(pid.has_value()) << (pid ? "" : pid.error().to_string());
  if (!pid) return ExitStatus{-1};
  auto status = reap(*pid);
  EXPECT_TRUE(status.has_value());
  return status.value_or(ExitStatus{-1});
}

Pipe new_pipe() {
  auto pipe = make_pipe();
  // The message is evaluated only when the check fails, so error() is not called on a pipe that
  // was made.
  EXPECT_TRUE(pipe.has_value()) << pipe.error().to_string();
  return pipe ? std::move(*pipe) : Pipe{};
}

class SpawnTest : public testing::TestWithParam<StartPath> {};

INSTANTIATE_TEST_SUITE_P(BothPaths, SpawnTest,
                         testing::Values(StartPath::kPosixSpawn, StartPath::kForkExec), path_name);

TEST_P(SpawnTest, ExitStatusTellsExitCodesFromSignals) {
  struct Case {
    std::string script;
    bool exited;
    int code;
    int signal;
  };
  // The accessor that does not apply has a fixed answer: exit_code() is -1 after a signal,
  // signal() is 0 after an exit.
  const std::vector<Case> cases = {
      {"exit 0", true, 0, 0},
      {"exit 3", true, 3, 0},
      {"exit 255", true, 255, 0},
      {"kill -TERM $$", false, -1, SIGTERM},
      {"kill -KILL $$", false, -1, SIGKILL},
  };
  for (const auto& c : cases) {
    const ExitStatus status = run_to_end(shell_plan(c.script, GetParam()));
    EXPECT_EQ(status.exited(), c.exited) << c.script;
    EXPECT_EQ(status.killed(), !c.exited) << c.script;
    EXPECT_EQ(status.exit_code(), c.code) << c.script;
    EXPECT_EQ(status.signal(), c.signal) << c.script;
  }
}

TEST_P(SpawnTest, SignalsWeIgnoreAreBackToTheirDefaultInTheChild) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  // Dispositions belong to the whole process, so the old one is kept and put back for the tests
  // that follow.
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGUSR1, &ignore, &before), 0);
  // With the default disposition the shell dies of its own SIGUSR1; had our ignoring passed
  // through exec, it would go on and exit with 9.
  const ExitStatus status = run_to_end(shell_plan("kill -USR1 $$; exit 9", GetParam()));
  ::sigaction(SIGUSR1, &before, nullptr);
  EXPECT_EQ(status.signal(), SIGUSR1);
}

TEST_P(SpawnTest, PlacesDescriptorsWhereThePlanSays) {
  Pipe output = new_pipe();
  SpawnPlan plan = shell_plan("echo one; echo two >&7; echo three >&4", GetParam());
  plan.descriptors = {{output.write.get(), 1}, {output.write.get(), 7}, {output.write.get(), 4}};
  EXPECT_EQ(run_to_end(plan).exit_code(), 0);
  // Our write end has to go before the read, which otherwise would never meet the end of the pipe.
  output.write = FileDescriptor();
  EXPECT_EQ(read_to_end(output.read.get()).value_or("?"), "one\ntwo\nthree\n");
}

TEST_P(SpawnTest, ASourceMayBeAnotherPlacementsTarget) {
  // Two pipes on descriptors 50 and 51 swap places in the child (the shell
  // reaches descriptors above 9 through /proc only): placed in
  // order without care, the first placement would overwrite the second's
  // source.
  Pipe first = new_pipe();
  Pipe second = new_pipe();
  FileDescriptor at_fifty(::dup3(first.write.get(), 50, O_CLOEXEC));
  FileDescriptor at_fifty_one(::dup3(second.write.get(), 51, O_CLOEXEC));
  ASSERT_EQ(at_fifty.get(), 50);
  ASSERT_EQ(at_fifty_one.get(), 51);
  SpawnPlan plan =
      shell_plan("echo to-fifty >/proc/$$/fd/50; echo to-fifty-one >/proc/$$/fd/51", GetParam());
  // The child's 51 is our 50, the first pipe, and its 50 is the second. So "to-fifty-one" must
  // come out of the first pipe and "to-fifty" out of the second.
  plan.descriptors = {{50, 51}, {51, 50}};
  EXPECT_EQ(run_to_end(plan).exit_code(), 0);
  // Each pipe has two write ends on our side, the original and its duplicate; one left open would
  // keep read_to_end waiting.
  at_fifty = FileDescriptor();
  at_fifty_one = FileDescriptor();
  first.write = FileDescriptor();
  second.write = FileDescriptor();
  EXPECT_EQ(read_to_end(first.read.get()).value_or("?"), "to-fifty-one\n");
  EXPECT_EQ(read_to_end(second.read.get()).value_or("?"), "to-fifty\n");
}

TEST_P(SpawnTest, ClosesEveryOtherDescriptorUnlessAskedNotTo) {
  // An inheritable descriptor, as a library might leave one, below and above
  // the placed one.
  FileDescriptor low(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(low);
  // F_DUPFD takes the lowest free number from 40 up and leaves close-on-exec off, so only an
  // explicit close keeps it from the child.
  FileDescriptor high(::fcntl(low.get(), F_DUPFD, 40));
  ASSERT_TRUE(high);
  Pipe output = new_pipe();
  // With low at 5 this is 7, so one stray descriptor lies in the gap below the placed one and the
  // other beyond it, which are closed by separate steps.
  const int placed = low.get() + 2;
  struct Case {
    bool close_others;
    int exit_code;
  };
  for (const Case c : {Case{true, 0}, Case{false, 1}}) {
    // The chain exits with 0 only if both strays are gone and the placed one is there; when the
    // strays are kept, the first test fails and gives 1.
    const std::string script = "test ! -e /proc/$$/fd/" + std::to_string(low.get()) +
                               " && test ! -e /proc/$$/fd/" + std::to_string(high.get()) +
                               " && test -e /proc/$$/fd/" + std::to_string(placed);
    SpawnPlan plan = shell_plan(script, GetParam());
    plan.descriptors = {{output.write.get(), placed}};
    plan.close_other_descriptors = c.close_others;
    EXPECT_EQ(run_to_end(plan).exit_code(), c.exit_code) << c.close_others;
  }
}

TEST_P(SpawnTest, GivesTheEnvironmentAndDirectoryOfThePlan) {
  // ONLY shows that the plan's environment arrived; an empty HOME shows that ours, where it is
  // set, was not added to it.
  SpawnPlan plan =
      shell_plan("test \"$ONLY\" = yes && test -z \"$HOME\" && test \"$(pwd)\" = /", GetParam());
  plan.env = std::vector<std::string>{"ONLY=yes", "PATH=/usr/bin:/bin"};
  plan.cwd = "/";
  EXPECT_EQ(run_to_end(plan).exit_code(), 0);
}

TEST_P(SpawnTest, FindsABareNameOnThePathOnlyWhenAsked) {
  SpawnPlan plan;
  plan.program = "true";
  plan.search_path = true;
  if (GetParam() == StartPath::kForkExec) plan.death_signal = SIGKILL;
  EXPECT_EQ(run_to_end(plan).exit_code(), 0);
  // Without the search the name is a path relative to the working directory, where no such file is
  // expected.
  plan.search_path = false;
  auto started = spawn(plan);
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().io_error()->code.value(), ENOENT);
}

TEST_P(SpawnTest, AProgramThatCannotStartIsAClearError) {
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("tavolen-spawn-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  const auto not_executable = scratch / "plain.txt";
  // Mode 0644 has no execute bit at all, so exec is refused even to root.
  ASSERT_TRUE(replace_file(not_executable, "echo hi\n", 0644).has_value());
  struct Case {
    std::string program;
    bool search_path;
    std::optional<std::filesystem::path> cwd;
    int error_number;
    std::string text;
  };
  // In the last case the program exists and the directory is what is missing, so a failed chdir
  // must fail the start too.
  const std::vector<Case> cases = {
      {"/no/such/program", false, std::nullopt, ENOENT, "No such file or directory (os error 2)"},
      {"tavolen-no-such-program", true, std::nullopt, ENOENT,
       "No such file or directory (os error 2)"},
      {not_executable.string(), false, std::nullopt, EACCES, "Permission denied (os error 13)"},
      {"/bin/true", false, scratch / "missing", ENOENT, "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SpawnPlan plan;
    plan.program = c.program;
    plan.search_path = c.search_path;
    plan.cwd = c.cwd;
    if (GetParam() == StartPath::kForkExec) plan.death_signal = SIGKILL;
    auto started = spawn(plan);
    ASSERT_FALSE(started.has_value()) << c.program;
    EXPECT_EQ(started.error().kind(), Error::Kind::Io) << c.program;
    EXPECT_EQ(started.error().io_error()->code.value(), c.error_number) << c.program;
    EXPECT_EQ(started.error().to_string(), c.text) << c.program;
  }
  std::filesystem::remove_all(scratch);
}

TEST_P(SpawnTest, PutsTheChildInTheSessionOrGroupAsked) {
  struct Case {
    ChildSession session;
    bool own_group;
    bool own_session;
  };
  for (const Case c : {Case{ChildSession::kInherit, false, false},
                       Case{ChildSession::kNewProcessGroup, true, false},
                       Case{ChildSession::kNewSession, true, true}}) {
    Pipe input = new_pipe();
    // The shell blocks in read, which keeps it alive while its group and session are looked up.
    SpawnPlan plan = shell_plan("read line", GetParam());
    plan.descriptors = {{input.read.get(), 0}};
    plan.session = c.session;
    auto pid = spawn(plan);
    ASSERT_TRUE(pid.has_value());
    // The child runs the program only once its session and group are set.
    EXPECT_EQ(::getpgid(*pid) == *pid, c.own_group);
    EXPECT_EQ(::getsid(*pid) == *pid, c.own_session);
    EXPECT_EQ(reap_if_exited(*pid).value(), std::nullopt);
    EXPECT_FALSE(has_exited(*pid));
    // This is the last write end, as the plan closes the child's inherited copy, so the shell's
    // read now ends.
    input.write = FileDescriptor();
    EXPECT_EQ(reap(*pid).value().exit_code(), 1);  // read met the end of its input
  }
}

TEST(SpawnDeathSignal, TheChildEndsWithTheThreadThatStartedIt) {
  Pipe input = new_pipe();
  pid_t child = -1;
  std::thread starter([&] {
    // The path named here merely leaves death_signal unset; setting it below makes spawn fork.
    SpawnPlan plan = shell_plan("read line", StartPath::kPosixSpawn);
    plan.descriptors = {{input.read.get(), 0}};
    plan.death_signal = SIGKILL;
    child = spawn(plan).value_or(-1);
  });
  // Joining makes the stored id visible here, and the end of that thread is what sends the signal.
  starter.join();
  ASSERT_GT(child, 0);
  // The input stays open: only the signal can end it.
  wait_for_exit(child);
  EXPECT_TRUE(has_exited(child));
  EXPECT_EQ(reap(child).value().signal(), SIGKILL);
}

TEST(ChildExit, ReapingWhatIsNoChildOfOursFails) {
  auto reaped = reap(::getpid());
  ASSERT_FALSE(reaped.has_value());
  EXPECT_EQ(reaped.error().io_error()->code.value(), ECHILD);
  EXPECT_FALSE(reap_if_exited(::getpid()).has_value());
  // A process that is no child of ours counts as exited, so a loop waiting on has_exited ends
  // instead of spinning.
  EXPECT_TRUE(has_exited(::getpid()));
}

// Reads the master until `expected` has arrived (or the child hung up).
std::string read_until(int master, const std::string& expected) {
  std::string seen;
  std::array<char, 256> buffer;
  // All the text so far is searched again, since the expected string may be split between two
  // reads.
  while (seen.find(expected) == std::string::npos) {
    auto got = read_some(master, buffer);
    if (!got || *got == 0) break;  // EIO once the slave side is gone
    seen.append(buffer.data(), *got);
  }
  return seen;
}

TEST(PtySpawn, TheTerminalEchoesAndTheChildAnswers) {
  SpawnPlan plan;
  plan.program = "/bin/cat";
  auto child = spawn_in_pty(plan, TerminalSize{24, 80});
  ASSERT_TRUE(child.has_value()) << child.error().to_string();
  // The terminal turns each "\n" written to it into "\r\n" on the way out, hence the line ends
  // looked for below.
  ASSERT_TRUE(write_all(child->master.get(), "ping\n").has_value());
  // Once from the terminal's echo, once from cat.
  EXPECT_NE(read_until(child->master.get(), "ping\r\nping\r\n").find("ping\r\nping\r\n"),
            std::string::npos);
  // Ctrl-D means end of input only at the start of a line, which holds here because "ping" was
  // sent with its newline.
  ASSERT_TRUE(write_all(child->master.get(), "\x04").has_value());  // end of input
  EXPECT_EQ(reap(child->pid).value().exit_code(), 0);
}

TEST(PtySpawn, TheChildHasItAsControllingTerminalOfTheSizeAsked) {
  SpawnPlan plan;
  plan.program = "/bin/sh";
  // Opening /dev/tty fails without a controlling terminal, and the chain then ends with a nonzero
  // code. stty prints rows before columns.
  plan.argv = {"sh", "-c", "test -t 0 && test -t 2 && exec 3</dev/tty && stty size"};
  auto child = spawn_in_pty(plan, TerminalSize{33, 101});
  ASSERT_TRUE(child.has_value()) << child.error().to_string();
  EXPECT_EQ(::getsid(child->pid), child->pid);
  EXPECT_NE(read_until(child->master.get(), "33 101").find("33 101"), std::string::npos);
  EXPECT_EQ(reap(child->pid).value().exit_code(), 0);
  // A master inherited by some other child would keep the terminal from hanging up when ours is
  // closed.
  EXPECT_TRUE(::fcntl(child->master.get(), F_GETFD) & FD_CLOEXEC);
}

TEST(PtySpawn, AMissingProgramIsAClearError) {
  SpawnPlan plan;
  plan.program = "/no/such/shell";
  // The failed exec happens in the child, yet it must be reported by the start itself and not as
  // an exit status.
  auto child = spawn_in_pty(plan, TerminalSize{});
  ASSERT_FALSE(child.has_value());
  EXPECT_EQ(child.error().to_string(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tavolen::base
