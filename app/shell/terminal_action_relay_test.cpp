/*
 * Runs terminal commands against a real registry with /bin/sh and checks the replies that a
 * recording core receives. One test posts relay calls to a queue itself, a second goes through the
 * pane router, and a third checks the queue's order alone. The fixture owns the runtime, page and
 * registry they share, and the tests wait on futures because the work finishes on other threads.
 */
#include "app/shell/terminal_action_relay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

#include "app/host/testing/page_only_desktop.h"
#include "app/shell/pane_command_queue.h"
#include "app/shell/pane_router.h"
#include "app/shell/shell_state.h"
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
  void emit(std::string event, json payload) override {
    std::lock_guard lock(mutex_);
    if (event == terminals::kTerminalEvent) {
      // The payload carries the output as an array of numbers, one for each byte, which are
      // appended to what this terminal id has already sent.
      for (const auto& byte : payload["data"]) {
        output_[payload["id"].get<std::uint64_t>()].push_back(static_cast<char>(byte.get<int>()));
      }
    }
  }

  std::string output(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock; an id without output yields an empty string.
    return output_[id];
  }

 private:
  std::mutex mutex_;
  std::map<std::uint64_t, std::string> output_;
};

terminals::TerminalOptions shell_options(const std::string& shell, const std::string& home) {
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + home, "SHELL=" + shell,
                                          "PS1=$ "};
  // The options keep the function after this call returns, so it captures the list by value.
  return terminals::TerminalOptions{
      .environment = [environment] { return environment; }, .account = {}, .ending = {}};
}

class TerminalCommandsTest : public ::testing::Test {
 protected:
  // Members are initialized in their declaration order, so home_, runtime_, page_ and terminals_
  // are ready before state_ uses them. Moving state_ up would hand it unconstructed members.
  TerminalCommandsTest()
      : runtime_(2),
        terminals_(std::make_shared<terminals::TerminalRegistry>(
            shell_options("/bin/sh", home_.path().native()))),
        state_(runtime_.executor(), page_,
               VaultSettings(testing::fixed_env({{"HOME", home_.path().native()}})), terminals_) {}
  // Closes shells that a test left open, as the pane router test does, while the page and the home
  // directory still exist.
  ~TerminalCommandsTest() override {
    for (const auto id : terminals_->open_ids()) terminals_->close(id);
  }

  testing::TempDir home_;
  runtime::Runtime runtime_;
  std::shared_ptr<TerminalPage> page_ = std::make_shared<TerminalPage>();
  std::shared_ptr<terminals::TerminalRegistry> terminals_;
  ShellState state_;
};

TEST_F(TerminalCommandsTest, EveryCommandWithAnIdIsAnsweredOnceInOrderAndOthersNever) {
  auto core = std::make_shared<testing::RecordingCore>();
  // Of the seven commands below, the first four have a negative, missing or string id and get no
  // reply; ids 5, 6 and 7 make the three expected.
  core->expected = 3;
  auto client = core::link::join_client(
      runtime_.executor(),
      [core](transport::Connection connection) { return core->serve(std::move(connection)); },
      core::link::drain_notifications);
  PaneCommandQueue queue;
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
    // The command is copied into the task because the array is declared after the queue and so is
    // destroyed before it.
    queue.post([this, client, command] {
      relay_terminal_action(runtime_.executor(), *terminals_, page_, client, command);
    });
  }
  ASSERT_EQ(core->enough.get_future().wait_for(10s), std::future_status::ready);
  const auto answers = core->params_by_id();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], (json{{"id", 5},
                              {"ok", false},
                              {"data", nullptr},
                              {"error", "unknown terminal action: terminal_warp"}}));
  // Command 7 closes the very id this open must return. Had the close run first, the shell would
  // still be open at the final check.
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
  EXPECT_EQ(terminals_->open_ids().size(), 1u);
  EXPECT_EQ(answers[1]["error"], "unknown terminal action: terminal_warp");

  // Terminal 9 was not opened here, so the text can come only from this event: 104 and 105 are the
  // character codes of "hi". Reading it back at once requires emit to reach the page before it
  // returns.
  router.emit(std::string(terminals::kTerminalEvent), {{"id", 9}, {"data", {104, 105}}});
  EXPECT_EQ(page_->output(9), "hi");
}

TEST(PaneCommandQueueTest, RunsCommandsOneAtATimeInTheirOrder) {
  // Both locals are declared outside the queue's block, so they outlive the queue whose tasks
  // refer to them.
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
    // Setting the promise after the fiftieth push makes all the earlier writes to the vector
    // visible here, so it needs no lock. The time limit turns a stuck queue into a failed test
    // instead of an endless wait.
    ASSERT_EQ(last.get_future().wait_for(10s), std::future_status::ready);
  }
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(ran, expected);
}

}  // namespace
}  // namespace tavolen::app
