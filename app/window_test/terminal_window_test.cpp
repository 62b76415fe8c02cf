// Terminals in the real window: the page opens one and types into it and
// sees its echo and output as "tavolen://terminal" events; a terminal
// command of the core opens an agent terminal through the notification
// pump; and no shell outlives the application.

#include <fstream>
#include <regex>
#include <thread>

#include "app/window_test/app_window.h"

namespace tavolen::app {

using namespace std::chrono_literals;
namespace {

constexpr std::uint64_t kFirstAgentTerminal = 281474976710656ull;

// Whether the process still runs (a zombie has ended).
bool still_running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

bool all_ended(const std::vector<pid_t>& pids, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (std::none_of(pids.begin(), pids.end(), still_running)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

class TerminalWindowTest : public AppWindowTest {
 protected:
  static void SetUpTestSuite() { start_app({{"SHELL", "/bin/sh"}}); }
  static void TearDownTestSuite() { stop_app(); }

  // Waits until the output of terminal `id` holds `wanted` (a regular
  // expression); gives the first group of the match.
  static std::string wait_for_output(std::uint64_t id, const std::string& wanted) {
    const auto found = session_->wait_for(
        "const id = " + std::to_string(id) + "; const wanted = new RegExp(" + json(wanted).dump() +
        ");"
        "const text = window.terminalBytes.filter((e) => e.id === id)"
        "  .map((e) => String.fromCharCode(...e.data)).join('');"
        "const match = text.match(wanted); return match ? match[1] : null;");
    EXPECT_TRUE(found.has_value()) << wanted << ": " << found.error();
    return found.has_value() && found->is_string() ? found->get<std::string>() : "";
  }
};

TEST_F(TerminalWindowTest, ThePageAndTheCoreWorkInTerminalsAndNoShellOutlivesTheApp) {
  ASSERT_TRUE(session_
                  ->execute_async(
                      "const [done] = arguments;"
                      "window.terminalBytes = [];"
                      "window.__TAVOLEN__.listen('tavolen://terminal',"
                      "  ({ payload }) => window.terminalBytes.push(payload)).then(() => done(1));")
                  .has_value());
  const json done{{"ok", true}, {"value", nullptr}};
  EXPECT_EQ(invoke("terminal_open", {{"id", 1}, {"cwd", nullptr}, {"cols", 80}, {"rows", 24}}),
            done);
  EXPECT_EQ(invoke("terminal_input", {{"id", 1}, {"data", "echo \"typed-$((6*7)) pid=$$\"\r"}}),
            done);
  // The typed text comes back as the terminal's echo, then the output.
  EXPECT_EQ(wait_for_output(1, R"(echo "(typed)-\$\(\(6\*7\)\))"), "typed");
  const std::string user_shell = wait_for_output(1, R"(typed-42 pid=(\d+))");
  EXPECT_EQ(invoke("terminal_resize", {{"id", 1}, {"cols", 100}, {"rows", 30}}), done);

  // The core's terminal commands reach the terminals through the pump.
  core_notice("browser/command",
              {{"id", 77}, {"action", "terminal_open"}, {"args", json::object()}});
  core_notice(
      "browser/command",
      {{"id", 78},
       {"action", "terminal_type"},
       {"args", {{"id", kFirstAgentTerminal}, {"text", "echo \"agent-$((2*3)) pid=$$\""}}}});
  const std::string agent_shell = wait_for_output(kFirstAgentTerminal, R"(agent-6 pid=(\d+))");
  ASSERT_FALSE(user_shell.empty());
  ASSERT_FALSE(agent_shell.empty());
  const std::vector<pid_t> shells{std::stoi(user_shell), std::stoi(agent_shell)};
  EXPECT_FALSE(all_ended(shells, 0s));

  stop_app();
  EXPECT_TRUE(all_ended(shells, 20s));
}

}  // namespace
}  // namespace tavolen::app
