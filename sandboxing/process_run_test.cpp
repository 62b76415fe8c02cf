#include "sandboxing/process_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/task.h"

namespace tavolen::sandboxing {
namespace {

using namespace std::chrono_literals;

ProcessCommand sh(std::string script) {
  return ProcessCommand{"/bin/sh", {"-c", std::move(script)}, "/", {"PATH=/usr/bin:/bin"}, {}};
}

// Whether a live (not zombie) process has this id.
bool process_alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Polls until the process is gone; false when it is still there after 5 s.
bool gone_soon(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (process_alive(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(ProcessRun, CollectsOutputAndExitStatus) {
  auto result =
      run_process_blocking(sh("printf out; printf err >&2; cat; printf ' %s' \"$1\"; exit 3"));
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_TRUE(WIFEXITED(result->wait_status));
  EXPECT_EQ(WEXITSTATUS(result->wait_status), 3);
  EXPECT_EQ(result->stdout_bytes, "out ");  // stdin reads as empty at once
  EXPECT_EQ(result->stderr_bytes, "err");
}

TEST(ProcessRun, DrainsBothPipesOfAChattyChild) {
  // Far more than a pipe holds, on both streams at once.
  auto result = run_process_blocking(
      sh("head -c 3000000 /dev/zero | tr '\\0' a; head -c 3000000 /dev/zero | tr '\\0' b >&2"));
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_EQ(result->stdout_bytes, std::string(3000000, 'a'));
  EXPECT_EQ(result->stderr_bytes, std::string(3000000, 'b'));
}

TEST(ProcessRun, ArgumentsPassUnexpandedAndTheChildLeadsItsOwnSession) {
  ProcessCommand command{"/bin/sh",
                         {"-c", "printf '%s|' \"$@\"; set -- $(cat /proc/$$/stat); echo $6 $5",
                          "sh", "a b", "$HOME", "*", "; ls"},
                         "/",
                         {"PATH=/usr/bin:/bin"},
                         {}};
  auto result = run_process_blocking(command);
  ASSERT_TRUE(result) << result.error().to_string();
  const auto bar = result->stdout_bytes.rfind('|');
  EXPECT_EQ(result->stdout_bytes.substr(0, bar + 1), "a b|$HOME|*|; ls|");
  // session id == group id == the child's own id, not ours
  std::istringstream ids(result->stdout_bytes.substr(bar + 1));
  pid_t sid = 0, pgid = 0;
  ids >> sid >> pgid;
  EXPECT_EQ(sid, pgid);
  EXPECT_NE(sid, ::getsid(0));
}

TEST(ProcessRun, ReportsSystemErrorsAsTheirText) {
  auto missing = run_process_blocking(ProcessCommand{"/no/such/program", {}, "/", {}, {}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), base::Error::Kind::Io);
  EXPECT_EQ(missing.error().own_text(), "No such file or directory");
  ASSERT_NE(missing.error().io_error(), nullptr);
  EXPECT_EQ(missing.error().io_error()->code, std::errc::no_such_file_or_directory);
  auto bad_cwd = run_process_blocking(ProcessCommand{"/bin/true", {}, "/no/such/dir", {}, {}});
  ASSERT_FALSE(bad_cwd);
  EXPECT_EQ(bad_cwd.error().kind(), base::Error::Kind::Io);
}

TEST(ProcessRun, ASignalledChildKeepsItsOutput) {
  auto result = run_process_blocking(sh("printf before; kill -9 $$"));
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_TRUE(WIFSIGNALED(result->wait_status));
  EXPECT_EQ(result->stdout_bytes, "before");
}

// The ids a script wrote into `file`, once it has written `count` of them.
std::vector<pid_t> ids_written(const std::filesystem::path& file, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(file);
    std::vector<pid_t> ids;
    pid_t id = 0;
    while (in >> id) ids.push_back(id);
    if (ids.size() >= count) return ids;
    std::this_thread::sleep_for(5ms);
  }
  return {};
}

class ProcessStop : public ::testing::Test {
 protected:
  ProcessStop() {
    file_ = std::filesystem::temp_directory_path() /
            ("pids-" + std::to_string(::getpid()) + "-" + std::to_string(++counter_));
  }
  ~ProcessStop() override { std::filesystem::remove(file_); }

  // A child that ignores SIGTERM (and so does its own child, a grandchild
  // of ours, which sleeps); it writes both ids to the file.
  ProcessCommand stubborn() {
    return ProcessCommand{"/bin/sh",
                          {"-c",
                           "trap '' TERM; sleep 1000 & echo $$ $! > \"$0.tmp\"; "
                           "mv \"$0.tmp\" \"$0\"; wait",
                           file_.string()},
                          "/",
                          {"PATH=/usr/bin:/bin"},
                          {}};
  }

  std::filesystem::path file_;
  static inline int counter_ = 0;
};

TEST_F(ProcessStop, EndsTheWholeGroupEvenWhenSigtermIsIgnored) {
  runtime::Runtime runtime(2);
  runtime::CancellationToken token;
  auto run = runtime::spawn(runtime.executor(), run_process(stubborn(), token));
  const auto ids = ids_written(file_, 2);
  ASSERT_EQ(ids.size(), 2u);
  token.cancel();
  auto result = runtime.block_on(run.join());
  if (!result) FAIL() << "the run was aborted";
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().kind(), base::Error::Kind::Canceled);
  EXPECT_FALSE(process_alive(ids[0]));  // reaped by the run
  EXPECT_TRUE(gone_soon(ids[1])) << "grandchild " << ids[1] << " survived the stop";
}

TEST_F(ProcessStop, AFiredTokenStartsNothing) {
  runtime::Runtime runtime(1);
  runtime::CancellationToken token;
  token.cancel();
  auto command = stubborn();
  auto result = runtime.block_on(run_process(command, token));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), base::Error::Kind::Canceled);
  EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(ProcessStop, AbandoningTheRunKillsTheChild) {
  runtime::Runtime runtime(2);
  runtime::CancellationToken token;
  auto run = runtime::spawn(runtime.executor(), run_process(stubborn(), token));
  const auto ids = ids_written(file_, 2);
  ASSERT_EQ(ids.size(), 2u);
  run.abort();
  EXPECT_FALSE(runtime.block_on(run.join()).has_value());
  EXPECT_TRUE(gone_soon(ids[0])) << "child " << ids[0] << " survived";
  // Only the child itself is killed on this path; end the grandchild here.
  ::kill(ids[1], SIGKILL);
}

// A child that notes SIGTERM in "<file>.termed" and keeps running, beside a
// grandchild that ignores it; it writes both ids to the file.
ProcessCommand noting_term(const std::filesystem::path& file) {
  return ProcessCommand{"/bin/sh",
                        {"-c",
                         "trap '' TERM; sleep 1000 & trap 'echo $$ > \"$0.termed\"' TERM; "
                         "echo $$ $! > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"; while :; do wait $!; done",
                         file.string()},
                        "/",
                        {"PATH=/usr/bin:/bin"},
                        {}};
}

// The stop's wait, which the run would sit out for the whole grace, ends
// when the run is abandoned meanwhile; the run's end then kills the child.
TEST_F(ProcessStop, AbandoningTheRunWhileItStopsEndsItWithoutWaitingOutTheGrace) {
  std::filesystem::path termed = file_;
  termed += ".termed";
  runtime::Runtime runtime(2);
  runtime::CancellationToken token;
  auto run = runtime::spawn(runtime.executor(), run_process(noting_term(file_), token, 600s));
  const auto ids = ids_written(file_, 2);
  ASSERT_EQ(ids.size(), 2u);
  token.cancel();
  ASSERT_EQ(ids_written(termed, 1), std::vector<pid_t>{ids[0]}) << "the stop sent no SIGTERM";
  run.abort();
  EXPECT_FALSE(runtime.block_on(run.join()).has_value());
  EXPECT_TRUE(gone_soon(ids[0])) << "child " << ids[0] << " survived";
  ::kill(ids[1], SIGKILL);
  std::filesystem::remove(termed);
}

}  // namespace
}  // namespace tavolen::sandboxing
