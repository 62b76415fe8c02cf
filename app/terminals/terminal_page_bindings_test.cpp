/*
 * Drives the terminal commands as the page would, by name and JSON arguments, against registries
 * that start real shells. Answers come back through a promise before the dispatch returns, while
 * shell output arrives later from reader threads, so the tests wait for it with a deadline. They
 * cover a terminal's life from open to close, a shell that cannot start, and arguments refused
 * before the registry is called.
 */
#include "app/terminals/terminal_page_bindings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>

#include "app/host/testing/page_only_desktop.h"
#include "testing/temp_dir.h"

namespace tavolen::app::terminals {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Answer = std::pair<bool, json>;

// A page that keeps each terminal's output (sent from the terminals' reader
// threads) and lets a test wait until some of it has arrived.
class TerminalOutputPage final : public tavolen::testing::PageOnlyDesktop {
 public:
  void emit(std::string event, json payload) override {
    if (event != kTerminalEvent) return;
    {
      std::lock_guard lock(mutex_);
      auto& output = output_[payload["id"].get<std::uint64_t>()];
      // The payload has the bytes as numbers 0 to 255, and the cast turns them back into
      // characters: 69, 50 becomes "E2".
      for (const auto& byte : payload["data"]) output.push_back(static_cast<char>(byte.get<int>()));
    }
    arrived_.notify_all();
  }

  // Whether terminal `id`'s output comes to hold `text` within `deadline`.
  bool shows(std::uint64_t id, const std::string& text, std::chrono::milliseconds deadline) {
    // The search runs over the output gathered so far, so text that came before the call or was
    // split over two reads is still found. output_[id] makes an empty string for a terminal that
    // has sent nothing yet.
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, deadline,
                             [&] { return output_[id].find(text) != std::string::npos; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<std::uint64_t, std::string> output_;
};

TerminalOptions sh_options(const std::string& shell, const std::string& home) {
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + home, "SHELL=" + shell,
                                          "PS1=$ "};
  return TerminalOptions{
      .environment = [environment] { return environment; }, .account = {}, .ending = {}};
}

class TerminalShellCommandsTest : public ::testing::Test {
 protected:
  // open_ids returns a copy, so closing entries does not disturb the loop. A reader thread that is
  // still finishing holds its own pointer to the page, so the page may outlive the fixture.
  ~TerminalShellCommandsTest() override {
    for (const auto id : terminals_->open_ids()) terminals_->close(id);
  }

  // The page's commands over a registry whose shells are `shell`.
  CommandTable commands_with(std::shared_ptr<TerminalRegistry> terminals) {
    CommandTable commands;
    bind_terminal_page_commands(commands, {page_, std::move(terminals)});
    return commands;
  }

  // Runs a command and gives its answer; the terminal commands are
  // synchronous, so it is there when the dispatch returns.
  static Answer invoke(const CommandTable& commands, std::string_view name, const json& args) {
    std::promise<Answer> answer;
    auto answered = answer.get_future();
    // The callback holds a reference to the local promise, which works only because the answer is
    // given before dispatch returns; the zero wait below checks just that.
    EXPECT_TRUE(commands.dispatch(name, args, Resolver([&answer](bool ok, json value) {
                                    answer.set_value({ok, std::move(value)});
                                  })));
    EXPECT_EQ(answered.wait_for(0s), std::future_status::ready) << name;
    return answered.get();
  }

  Answer invoke(std::string_view name, const json& args) { return invoke(commands_, name, args); }

  // Members are built in this order: the registry's shells need home_'s path, and commands_ needs
  // both page_ and terminals_, so it has to come after them.
  tavolen::testing::TempDir home_;
  std::shared_ptr<TerminalOutputPage> page_ = std::make_shared<TerminalOutputPage>();
  std::shared_ptr<TerminalRegistry> terminals_ =
      std::make_shared<TerminalRegistry>(sh_options("/bin/sh", home_.path().native()));
  CommandTable commands_ = commands_with(terminals_);
};

TEST_F(TerminalShellCommandsTest, ThePageOpensTypesResizesAndClosesItsTerminal) {
  const Answer done{true, nullptr};
  EXPECT_EQ(invoke("terminal_open", {{"id", 1}, {"cwd", nullptr}, {"cols", 80}, {"rows", 24}}),
            done);
  // The terminal echoes the typed line, so the test types a sum: the echo holds E$((1+1)), and
  // only the shell's own output can hold E2.
  EXPECT_EQ(invoke("terminal_input", {{"id", 1}, {"data", "echo \"E$((1+1))\"\r"}}), done);
  EXPECT_TRUE(page_->shows(1, "E2\r\n", 10s));
  // Both zeros are raised to 1, so stty, which prints rows and then columns, reports 1 1.
  EXPECT_EQ(invoke("terminal_resize", {{"id", 1}, {"cols", 0}, {"rows", 0}}), done);
  EXPECT_EQ(invoke("terminal_input", {{"id", 1}, {"data", "stty size\r"}}), done);
  EXPECT_TRUE(page_->shows(1, "1 1\r\n", 10s));
  EXPECT_EQ(invoke("terminal_close", {{"id", 1}}), done);
  EXPECT_TRUE(terminals_->open_ids().empty());
  // Ids that were never opened are no fault.
  EXPECT_EQ(invoke("terminal_input", {{"id", 2}, {"data", "x"}}), done);
  EXPECT_EQ(invoke("terminal_resize", {{"id", 2}, {"cols", 1}, {"rows", 1}}), done);
  EXPECT_EQ(invoke("terminal_close", {{"id", 2}}), done);
}

TEST_F(TerminalShellCommandsTest, AShellThatCannotStartRejectsWithTheSystemsText) {
  const CommandTable broken = commands_with(
      std::make_shared<TerminalRegistry>(sh_options("/no/such/shell", home_.path().native())));
  EXPECT_EQ(invoke(broken, "terminal_open", {{"id", 1}, {"cols", 80}, {"rows", 24}}),
            (Answer{false, "No such file or directory"}));
}

TEST_F(TerminalShellCommandsTest, IllTypedArgumentsAreRejectedBeforeAnyTerminalIsTouched) {
  struct Case {
    const char* command;
    json args;
    const char* text;
  };
  // In the last case id and cols are valid and only rows is not, as 70000 is above 65535, the
  // largest 16-bit value; the empty id list at the end shows that open was not reached.
  const Case cases[] = {
      {"terminal_close",
       {{"id", "1"}},
       "invalid args `id` for command `terminal_close`: expected an unsigned 64-bit integer, found "
       "a string"},
      {"terminal_close",
       {{"id", -1}},
       "invalid args `id` for command `terminal_close`: expected an unsigned 64-bit integer, found "
       "a negative integer"},
      {"terminal_close",
       {{"id", 1.5}},
       "invalid args `id` for command `terminal_close`: expected an unsigned 64-bit integer, found "
       "a number with a fraction"},
      {"terminal_open",
       {{"id", 1}, {"cols", 80}, {"rows", 70000}},
       "invalid args `rows` for command `terminal_open`: expected an unsigned 16-bit integer, "
       "found a non-negative integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    EXPECT_EQ(invoke(c.command, c.args), (Answer{false, c.text}));
  }
  EXPECT_TRUE(terminals_->open_ids().empty());
}

}  // namespace
}  // namespace tavolen::app::terminals
