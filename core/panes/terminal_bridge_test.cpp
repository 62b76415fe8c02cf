/*
 * Runs the terminal operations against a played pane, a task that listens on the bridge and
 * answers each command by the script the test has set. The test then compares two things: what the
 * operation returned and the last command the pane recorded. The script has to be set before the
 * operation runs, and the recorded command is read after it has returned.
 */
#include "core/panes/terminal_bridge.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "core/testing/played_pane.h"
#include "runtime/runtime.h"
#include "runtime/task.h"

namespace tavolen::core::panes {
namespace {

using nlohmann::json;

using core::testing::PlayedPane;

class TerminalBridgeTest : public ::testing::Test {
 protected:
  TerminalBridgeTest()
      : runtime_(2),
        bridge_(std::make_shared<PaneBridge>(runtime_.executor())),
        terminals_(bridge_) {
    // The subscription is made here, in the constructor, so the first operation finds a receiver
    // even if the pane's task has not started yet.
    pane_task_ = runtime::spawn(runtime_.executor(),
                                PlayedPane::serve(pane_, bridge_, bridge_->subscribe()));
  }

  // The command the pane got last, without its id.
  json last_command() {
    // The pane's task fills the list on a runtime thread, hence the lock. At least one command
    // must have been received, as `back` needs an element. The id is dropped because it grows with
    // every command.
    std::lock_guard lock(pane_->mutex);
    json command = pane_->commands.back();
    command.erase("id");
    return command;
  }

  template <class Operation>
  auto run(Operation operation) {
    return runtime_.block_on(operation());
  }

  // Declared first because the bridge is built from its executor; it is therefore destroyed last,
  // after the task and the bridge that use it.
  runtime::Runtime runtime_;
  std::shared_ptr<PaneBridge> bridge_;
  std::shared_ptr<PlayedPane> pane_ = std::make_shared<PlayedPane>();
  runtime::Task<void> pane_task_;
  PaneTerminalBridge terminals_;
};

TEST_F(TerminalBridgeTest, OpeningNeedsANonNegativeIntegerId) {
  struct Case {
    PaneAnswer answer;
    std::expected<std::uint64_t, Error> opened;
  };
  const auto missing = Error::internal("terminal_open reply missing an integer `id`");
  // 0 is a valid id, and 2^48 must come through whole. The string "5", -1, 1.5 and a null answer
  // give the missing-id error, while the pane's own error is kept and not replaced by it.
  const Case cases[] = {
      {json{{"id", 281474976710656ull}}, 281474976710656ull},
      {json{{"id", 0}}, 0},
      {json{{"id", "5"}}, std::unexpected(missing)},
      {json{{"id", -1}}, std::unexpected(missing)},
      {json{{"id", 1.5}}, std::unexpected(missing)},
      {json(), std::unexpected(missing)},
      {std::unexpected(pane_error("no shell")), std::unexpected(pane_error("no shell"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer ? c.answer->dump() : c.answer.error().to_string());
    // The script refers to the loop's case, which is fine because the operation has its answer
    // before the iteration ends.
    pane_->script = [&c](const json&) { return c.answer; };
    const auto opened = run([&] { return terminals_.open_agent_terminal("/work/repo"); });
    EXPECT_EQ(opened, c.opened);
    // The whole command is compared, so a `group` key would fail the test too.
    EXPECT_EQ(last_command(),
              (json{{"action", "terminal_open"}, {"args", {{"cwd", "/work/repo"}}}}));
  }
}

TEST_F(TerminalBridgeTest, TypingReadingAndClosingSendTheirActionsWithoutAGroup) {
  pane_->script = [](const json& command) -> PaneAnswer {
    if (command["action"] == "terminal_read") return json{{"text", "$ make\nok\n"}};
    return json{{"ok", true}};
  };
  EXPECT_TRUE(run([&] { return terminals_.type_command(7, "make"); }).has_value());
  EXPECT_EQ(last_command(), (json{{"action", "terminal_type"},
                                  {"args", {{"id", 7}, {"text", "make"}, {"enter", true}}}}));
  EXPECT_EQ(run([&] { return terminals_.read_scrollback(7); }),
            (std::expected<std::string, Error>("$ make\nok\n")));
  EXPECT_EQ(last_command(),
            (json{{"action", "terminal_read"}, {"args", {{"id", 7}, {"mode", "scrollback"}}}}));
  EXPECT_TRUE(run([&] { return terminals_.close_agent_terminal(7); }).has_value());
  EXPECT_EQ(last_command(), (json{{"action", "terminal_close"}, {"args", {{"id", 7}}}}));

  // A read whose answer holds no text reads empty; failures carry the text.
  pane_->script = [](const json&) -> PaneAnswer { return json{{"text", 3}}; };
  // The text is the number 3, which reads as empty and not as an error.
  EXPECT_EQ(run([&] { return terminals_.read_scrollback(7); }),
            (std::expected<std::string, Error>("")));
  pane_->script = [](const json&) -> PaneAnswer {
    return std::unexpected(pane_error("no such terminal"));
  };
  const auto failure = pane_error("no such terminal");
  EXPECT_EQ(run([&] { return terminals_.type_command(7, "x"); }).error(), failure);
  EXPECT_EQ(run([&] { return terminals_.read_scrollback(7); }).error(), failure);
  EXPECT_EQ(run([&] { return terminals_.close_agent_terminal(7); }).error(), failure);
}

}  // namespace
}  // namespace tavolen::core::panes
