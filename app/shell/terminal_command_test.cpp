/*
 * Drives the terminal commands from both sides: as the page's commands through a command table,
 * and as the core's commands through handle_terminal_command and PaneRouter. The fixture runs a
 * real /bin/sh in a temporary home, so shell output reaches the page at its own pace and the tests
 * poll for it. Commands sent for the core are answered over a link to a recording core, whose
 * promise must be waited on before its requests are read. The last test checks on its own the
 * queue that keeps those commands in order.
 */
#include "app/shell/terminal_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "app/host/testing/page_only_desktop.h"
#include "app/shell/pane_command_queue.h"
#include "app/shell/pane_router.h"
#include "app/shell/shell_commands.h"
#include "app/shell/testing/recording_core.h"
#include "core/link/join_client.h"
#include "runtime/runtime.h"
#include "testing/fixed_env.h"
#include "testing/temp_dir.h"

namespace tavolen::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A page that keeps the events the terminals' readers send (from their own
// threads).
class TerminalPage final : public tavolen::testing::PageOnlyDesktop {
 public:
  // The payload carries its data as an array of byte numbers, each appended as one char to the
  // output of that id. The lock is needed because reader threads append while the test thread
  // polls output().
  void emit(std::string event, json payload) override {
    std::lock_guard lock(mutex_);
    if (event == terminals::kTerminalEvent) {
      for (const auto& byte : payload["data"]) {
        output_[payload["id"].get<std::uint64_t>()].push_back(static_cast<char>(byte.get<int>()));
      }
    }
  }

  // Returns a copy, so the caller can search it without holding the lock; an id that has sent
  // nothing yields an empty string.
  std::string output(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    return output_[id];
  }

 private:
  std::mutex mutex_;
  std::map<std::uint64_t, std::string> output_;
};

terminals::TerminalOptions shell_options(const std::string& shell, const std::string& home) {
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + home, "SHELL=" + shell,
                                          "PS1=$ "};
  // The callback owns its copy of the list, so it does not depend on this function's locals after
  // the return.
  return terminals::TerminalOptions{
      .environment = [environment] { return environment; }, .account = {}, .ending = {}};
}

// Checks the condition before the deadline, so one that already holds succeeds however short the
// deadline is. The condition runs on the calling thread and has to do its own locking for data
// that other threads write.
bool eventually_true(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class TerminalCommandsTest : public ::testing::Test {
 protected:
  // Relies on the declaration order of the members: home_ must exist before its path is read for
  // terminals_ and state_, and runtime_ before its executor is taken.
  TerminalCommandsTest()
      : runtime_(2),
        terminals_(std::make_shared<terminals::TerminalRegistry>(
            shell_options("/bin/sh", home_.path().native()))),
        state_(runtime_.executor(), page_,
               VaultSettings(testing::fixed_env({{"HOME", home_.path().native()}})), terminals_) {}
  ~TerminalCommandsTest() override {
    // Closes what a test left open while page_ and runtime_ still exist, since members are
    // destroyed after this body.
    for (const auto id : terminals_->open_ids()) terminals_->close(id);
  }

  // Fits only commands that answer before dispatch returns: the resolver writes to a promise on
  // this stack frame. A command that answers later fails the readiness check, and get() then
  // blocks until its answer comes; a second answer would make set_value throw.
  std::pair<bool, json> invoke(std::string_view name, json args) {
    std::promise<std::pair<bool, json>> answer;
    auto answered = answer.get_future();
    EXPECT_TRUE(commands_.dispatch(name, args, Resolver([&answer](bool ok, json value) {
                                     answer.set_value({ok, std::move(value)});
                                   })));
    // Synchronous commands answer inside the dispatch.
    EXPECT_EQ(answered.wait_for(0s), std::future_status::ready);
    return answered.get();
  }

  testing::TempDir home_;
  runtime::Runtime runtime_;
  std::shared_ptr<TerminalPage> page_ = std::make_shared<TerminalPage>();
  std::shared_ptr<terminals::TerminalRegistry> terminals_;
  ShellState state_;
  CommandTable commands_ = shell_commands(state_);
};

TEST_F(TerminalCommandsTest, ThePageOpensTypesResizesAndClosesItsTerminal) {
  const std::pair<bool, json> done{true, nullptr};
  EXPECT_EQ(invoke("terminal_open", {{"id", 1}, {"cwd", nullptr}, {"cols", 80}, {"rows", 24}}),
            done);
  // The terminal echoes the typed text, which holds $((1+1)) but not E2, so finding E2 proves that
  // the shell evaluated the line. The carriage return stands for the Enter key, and the terminal
  // turns the shell's line feed into "\r\n" on output.
  EXPECT_EQ(invoke("terminal_input", {{"id", 1}, {"data", "echo \"E$((1+1))\"\r"}}), done);
  EXPECT_TRUE(
      eventually_true([&] { return page_->output(1).find("E2\r\n") != std::string::npos; }, 10s));
  // A size of zero is accepted and becomes one: stty size, which prints rows and then columns,
  // reports "1 1" below.
  EXPECT_EQ(invoke("terminal_resize", {{"id", 1}, {"cols", 0}, {"rows", 0}}), done);
  EXPECT_EQ(invoke("terminal_input", {{"id", 1}, {"data", "stty size\r"}}), done);
  EXPECT_TRUE(
      eventually_true([&] { return page_->output(1).find("1 1\r\n") != std::string::npos; }, 10s));
  EXPECT_EQ(invoke("terminal_close", {{"id", 1}}), done);
  EXPECT_TRUE(terminals_->open_ids().empty());
  // Ids that were never opened are no fault.
  EXPECT_EQ(invoke("terminal_input", {{"id", 2}, {"data", "x"}}), done);
  EXPECT_EQ(invoke("terminal_resize", {{"id", 2}, {"cols", 1}, {"rows", 1}}), done);
  EXPECT_EQ(invoke("terminal_close", {{"id", 2}}), done);
}

TEST_F(TerminalCommandsTest, AShellThatCannotStartRejectsWithTheSystemsText) {
  // A registry of its own is needed because the shell is fixed by the registry's options; the
  // fixture's one would start /bin/sh.
  auto broken = std::make_shared<terminals::TerminalRegistry>(
      shell_options("/no/such/shell", home_.path().native()));
  ShellState state(runtime_.executor(), page_,
                   VaultSettings(testing::fixed_env({{"HOME", home_.path().native()}})), broken);
  // Stays empty unless the resolver is called, so a missing answer fails the comparison just as a
  // wrong one does.
  std::optional<std::pair<bool, json>> answer;
  shell_commands(state).dispatch(
      "terminal_open", {{"id", 1}, {"cols", 80}, {"rows", 24}},
      Resolver([&answer](bool ok, json value) { answer.emplace(ok, value); }));
  EXPECT_EQ(answer, (std::pair<bool, json>{false, "No such file or directory"}));
}

TEST_F(TerminalCommandsTest, EveryCommandWithAnIdIsAnsweredOnceInOrderAndOthersNever) {
  auto core = std::make_shared<testing::RecordingCore>();
  // Must equal the number of answers, because the core fulfils its promise and hangs up at that
  // count. Of the seven commands below, the ids -1 and "4" and the two commands without an id get
  // no answer, which leaves 5, 6 and 7.
  core->expected = 3;
  auto client = core::link::join_client(
      runtime_.executor(),
      [core](transport::Connection connection) { return core->serve(std::move(connection)); },
      core::link::drain_notifications);
  PaneCommandQueue queue;
  // The close with id 7 names its terminal before the open with id 6 has run. That works because
  // the first terminal opened here for the core gets the id 281474976710656, as the answer to 6
  // confirms.
  const json commands[] = {
      {{"id", -1}, {"action", "terminal_close"}, {"args", {{"id", 1}}}},
      {{"action", "terminal_open"}},
      json::object(),
      {{"id", "4"}, {"action", "terminal_open"}},
      {{"id", 5}, {"action", "terminal_warp"}},
      {{"id", 6}, {"action", "terminal_open"}, {"args", {{"cwd", "/usr"}}}},
      {{"id", 7}, {"action", "terminal_close"}, {"args", {{"id", 281474976710656ull}}}},
  };
  for (const auto& command : commands) {
    // Client and command are captured by copy because the queue runs the closure later, when the
    // loop has moved on to another command.
    queue.post([this, client, command] {
      handle_terminal_command(runtime_.executor(), *terminals_, page_, client, command);
    });
  }
  ASSERT_EQ(core->enough.get_future().wait_for(10s), std::future_status::ready);
  // Read after the wait, when all three requests are in. The list is sorted by id and so says
  // nothing about the order of arrival; the empty registry at the end shows that, since a close
  // run before the open would have left the terminal there.
  const auto answers = core->params_by_id();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], (json{{"id", 5},
                              {"ok", false},
                              {"data", nullptr},
                              {"error", "unknown terminal action: terminal_warp"}}));
  EXPECT_EQ(
      answers[1],
      (json{{"id", 6}, {"ok", true}, {"data", {{"id", 281474976710656ull}}}, {"error", nullptr}}));
  EXPECT_EQ(answers[2],
            (json{{"id", 7}, {"ok", true}, {"data", {{"ok", true}}}, {"error", nullptr}}));
  // The open ran before the close, as the core sent them.
  EXPECT_TRUE(terminals_->open_ids().empty());
}

TEST_F(TerminalCommandsTest, ThePaneRouterEmitsToThePageAndQueuesTerminalCommands) {
  auto core = std::make_shared<testing::RecordingCore>();
  // Both commands are answered, the unknown action too, so the core waits for two requests before
  // it hangs up.
  core->expected = 2;
  auto client = core::link::join_client(
      runtime_.executor(),
      [core](transport::Connection connection) { return core->serve(std::move(connection)); },
      core::link::drain_notifications);
  PaneRouter router(runtime_.executor(), page_, terminals_, state_.browser_handle());
  router.terminal_command({{"id", 1}, {"action", "terminal_open"}, {"args", {{"cwd", "/usr"}}}},
                          client);
  router.terminal_command({{"id", 2}, {"action", "terminal_warp"}}, client);
  ASSERT_EQ(core->enough.get_future().wait_for(10s), std::future_status::ready);
  const auto answers = core->params_by_id();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0]["ok"], true) << answers[0].dump();
  // This terminal stays open on purpose of the check and is closed by the fixture's destructor.
  EXPECT_EQ(terminals_->open_ids().size(), 1u);
  EXPECT_EQ(answers[1]["error"], "unknown terminal action: terminal_warp");

  // The router hands the event on within the call, so the output can be read at once without
  // polling. No terminal 9 was opened; the bytes 104 and 105 arrive as "hi".
  router.emit(std::string(terminals::kTerminalEvent), {{"id", 9}, {"data", {104, 105}}});
  EXPECT_EQ(page_->output(9), "hi");
}

TEST(PaneCommandQueueTest, RunsCommandsOneAtATimeInTheirOrder) {
  // Declared outside the block so that both outlive the queue whose commands write to them. The
  // vector needs no lock: the test reads it after waiting on the promise, which the last command
  // sets after its push.
  std::vector<int> ran;
  std::promise<void> last;
  {
    PaneCommandQueue queue;
    for (int i = 0; i < 50; ++i) {
      queue.post([&ran, &last, i] {
        ran.push_back(i);  // one thread: no two commands overlap
        if (i == 49) last.set_value();
      });
    }
    ASSERT_EQ(last.get_future().wait_for(10s), std::future_status::ready);
  }
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(ran, expected);
}

}  // namespace
}  // namespace tavolen::app
