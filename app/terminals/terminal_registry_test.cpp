#include "app/terminals/terminal_registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "app/host/testing/page_only_desktop.h"
#include "app/terminals/terminal_actions.h"
#include "testing/temp_dir.h"

namespace tavolen::app::terminals {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A desktop that keeps every event the readers send.
class RecordingHost final : public tavolen::testing::PageOnlyDesktop {
 public:
  void emit(std::string event, json payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::move(event), std::move(payload));
  }

  // The bytes of every "tavolen://terminal" event of terminal `id`, in order.
  std::string output_of(std::uint64_t id) const {
    std::lock_guard lock(mutex_);
    std::string bytes;
    for (const auto& [event, payload] : events_) {
      if (event != kTerminalEvent || payload["id"] != id) continue;
      EXPECT_LE(payload["data"].size(), kReadChunk);
      for (const auto& byte : payload["data"]) bytes.push_back(static_cast<char>(byte.get<int>()));
    }
    return bytes;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, json>> events_;
};

// Polls until `done` holds or `deadline` passes; whether it held.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

std::string program_name(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

class TerminalTest : public ::testing::Test {
 protected:
  static constexpr std::chrono::milliseconds kDeadline = 10s;

  TerminalTest() : terminal_(options()) {}
  ~TerminalTest() override {
    for (const auto id : terminal_.open_ids()) terminal_.close(id);
  }

  TerminalOptions options() {
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin",
                                            "HOME=" + home_.path().native(),
                                            "SHELL=/bin/sh",
                                            "PS1=$ ",
                                            "ANTHROPIC_API_KEY=sk-ant-secret",
                                            "OPENAI_API_KEY=sk-secret",
                                            "GEMINI_API_KEY=g",
                                            "GOOGLE_API_KEY=g",
                                            "TERM=dumb",
                                            "KEEP_ME=kept"};
    return TerminalOptions{.environment = [environment] { return environment; },
                           .account = {.home = "/", .shell = "/bin/false"},
                           .ending = {}};
  }

  void open(std::uint64_t id, const std::optional<std::string>& cwd = std::nullopt, int cols = 80,
            int rows = 24) {
    ASSERT_TRUE(terminal_.open(host_, id, cwd, cols, rows).has_value());
  }

  // Types a command and waits until the scroll-back shows `expected`.
  std::string run(std::uint64_t id, const std::string& command, const std::string& expected) {
    EXPECT_TRUE(terminal_.write(id, command + "\r").has_value());
    std::string text;
    const bool seen = eventually(
        [&] {
          text = terminal_.scrollback_of_target(id).value_or("");
          return text.find(expected) != std::string::npos;
        },
        kDeadline);
    EXPECT_TRUE(seen) << "waiting for " << expected << " in:\n" << text;
    return text;
  }

  testing::TempDir home_;
  std::shared_ptr<RecordingHost> host_ = std::make_shared<RecordingHost>();
  TerminalRegistry terminal_;
};

TEST_F(TerminalTest, ASizeOfZeroOpensOneRowAndOneColumn) {
  open(1, std::nullopt, 0, 0);
  run(1, "stty size", "1 1\n");
  // The scroll-back is written before the same read's event goes out.
  EXPECT_TRUE(eventually([&] { return host_->output_of(1).find("1 1\r\n") != std::string::npos; },
                         kDeadline))
      << host_->output_of(1);
}

TEST_F(TerminalTest, AMissingOrEmptyDirectoryStartsAtHome) {
  const std::string expected = "[" + home_.path().native() + "]";
  open(1, std::string());
  run(1, "echo \"[$(pwd)]\"", expected);
  open(2, "/no/such/directory");
  run(2, "echo \"[$(pwd)]\"", expected);
  open(3, "/usr");
  run(3, "echo \"[$(pwd)]\"", "[/usr]");
}

TEST_F(TerminalTest, TheShellGetsNoProviderKeyAndTheTerminalType) {
  open(1);
  const auto text = run(1, "echo \"N=$(env | grep -c _API_KEY) T=$TERM K=$KEEP_ME.\"", "K=kept.");
  EXPECT_NE(text.find("N=0 T=xterm-256color K=kept."), std::string::npos) << text;
}

TEST_F(TerminalTest, ThePipeSignalIsTheShellsDefaultAndNoDescriptorLeaks) {
  // As in the application: SIGPIPE ignored, and a descriptor without
  // close-on-exec open.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  const int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(::dup2(stray, 57), 0);
  open(1);
  ::close(57);
  ::close(stray);
  ::sigaction(SIGPIPE, &previous, nullptr);
  const auto text = run(1, "yes | head -1; echo \"DONE$((1))\"", "DONE1");
  EXPECT_EQ(text.find("rror"), std::string::npos) << text;
  EXPECT_EQ(text.find("Broken pipe"), std::string::npos) << text;
  const auto listed =
      run(1, "[ -e /proc/$$/fd/57 ] && echo \"LEAK$((1))\" || echo \"NONE$((1))\"", "NONE1");
  EXPECT_EQ(listed.find("LEAK1"), std::string::npos);
}

TEST_F(TerminalTest, ClosingEndsTheShellAlsoWhenItIgnoresTheHangUp) {
  open(1);
  open(2);
  run(2, "trap '' HUP; echo \"TRAPPED$((1))\"", "TRAPPED1");
  const auto polite = terminal_.shell_pid(1);
  const auto stubborn = terminal_.shell_pid(2);
  ASSERT_TRUE(polite && stubborn);
  terminal_.close(1);
  terminal_.close(2);
  EXPECT_TRUE(terminal_.open_ids().empty());
  // The first is reaped within the grace, the second killed and reaped apart.
  EXPECT_TRUE(eventually([&] { return process_gone(*polite); }, kDeadline));
  EXPECT_TRUE(eventually([&] { return process_gone(*stubborn); }, kDeadline));
  terminal_.close(1);  // closing again is no fault
}

TEST_F(TerminalTest, AnOpenIdIsLeftAsItIsAndUnknownIdsAreNoFault) {
  open(1, std::nullopt, 30, 10);
  const auto first = terminal_.shell_pid(1);
  open(1, std::nullopt, 50, 20);
  EXPECT_EQ(terminal_.shell_pid(1), first);
  run(1, "stty size", "10 30\n");
  EXPECT_TRUE(terminal_.resize(1, 40, 12).has_value());
  run(1, "stty size", "12 40\n");
  EXPECT_TRUE(terminal_.write(99, "x").has_value());
  EXPECT_TRUE(terminal_.resize(99, 1, 1).has_value());
  terminal_.close(99);
  EXPECT_EQ(terminal_.open_ids(), std::vector<std::uint64_t>{1});
}

TEST_F(TerminalTest, AShellThatCannotStartLeavesTheMapAsItWas) {
  std::vector<std::string> environment = {"SHELL=/no/such/shell", "HOME=/"};
  TerminalRegistry broken(TerminalOptions{
      .environment = [environment] { return environment; }, .account = {}, .ending = {}});
  const auto opened = broken.open(host_, 1, std::nullopt, 80, 24);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().own_text(), "No such file or directory");
  EXPECT_TRUE(broken.open_ids().empty());
}

TEST_F(TerminalTest, AShellThatExitsStaysInTheMap) {
  open(1);
  ASSERT_TRUE(terminal_.write(1, "exit\r").has_value());
  const auto pid = terminal_.shell_pid(1);
  ASSERT_TRUE(pid);
  // Exited but not reaped: nobody waits for a terminal's shell.
  EXPECT_TRUE(eventually(
      [&] {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(*pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == *pid;
      },
      kDeadline));
  EXPECT_EQ(terminal_.open_ids(), std::vector<std::uint64_t>{1});
}

TEST_F(TerminalTest, AProgramThatStopsReadingHoldsUpNeitherTheCallerNorTheOtherTerminals) {
  open(1);
  open(2);
  const auto pid = terminal_.shell_pid(1);
  ASSERT_TRUE(pid);
  // The shell becomes a program that never reads its terminal.
  ASSERT_TRUE(terminal_.write(1, "exec sleep 100000\r").has_value());
  ASSERT_TRUE(eventually([&] { return program_name(*pid) == "sleep"; }, kDeadline));
  // Far more lines than a terminal buffers: writing them can never finish.
  std::string lines;
  while (lines.size() < std::size_t{256} * 1024) lines += std::string(99, 'x') + '\n';
  EXPECT_TRUE(terminal_.write(1, lines).has_value());
  run(2, "echo \"second-$((1+1))\"", "second-2");
  // Typed input waits up to a bound, then the terminal says why it refuses.
  // The kernel's own buffer of the terminal (some hundreds of KiB) takes
  // what the writer hands it before the queue starts to fill.
  std::expected<void, base::Error> typed;
  for (std::size_t sent = 0; typed && sent <= 2 * kMostQueuedInput + lines.size();
       sent += lines.size()) {
    typed = terminal_.write(1, lines);
  }
  ASSERT_FALSE(typed.has_value());
  EXPECT_EQ(typed.error().own_text(), kInputNotRead);
  // Closing ends the program, and with it the write in progress.
  terminal_.close(1);
  EXPECT_TRUE(eventually([&] { return process_gone(*pid); }, kDeadline));
  run(2, "echo \"still-$((2+1))\"", "still-3");
}

// ---- the agents' actions -----------------------------------------------

class TerminalActionsTest : public TerminalTest {
 protected:
  ActionResult act(std::string_view action, const json& args) {
    return run_terminal_action(terminal_, host_, action, args);
  }
};

TEST_F(TerminalActionsTest, AgentTerminalsTakeIdsFromTwoToTheFortyEighth) {
  const auto first = act("terminal_open", json::object());
  const auto second = act("terminal_open", {{"cwd", "/usr"}});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, (json{{"id", 281474976710656ull}}));
  EXPECT_EQ(*second, (json{{"id", 281474976710657ull}}));
  run(281474976710656ull, "stty size", "40 120\n");
  EXPECT_EQ(act("terminal_close", {{"id", 281474976710656ull}}), (json{{"ok", true}}));
  EXPECT_EQ(terminal_.open_ids(), std::vector<std::uint64_t>{281474976710657ull});
  EXPECT_EQ(act("terminal_close", json::object()), (json{{"ok", true}}));
  EXPECT_EQ(act("terminal_close", {{"id", "281474976710657"}}), (json{{"ok", true}}));
  EXPECT_EQ(terminal_.open_ids().size(), 1u);
}

TEST_F(TerminalActionsTest, TypingKeysAndReadingFindTheirTerminal) {
  open(3);
  ASSERT_EQ(act("terminal_type", {{"text", "echo \"ONE$((1))\""}}), (json{{"ok", true}}));
  run(3, "", "ONE1");
  ASSERT_EQ(act("terminal_type", {{"id", 3}, {"text", "echo \"TWO$((2))\""}, {"enter", false}}),
            (json{{"ok", true}}));
  ASSERT_EQ(act("terminal_key", {{"id", 3}, {"keys", "Enter"}}), (json{{"ok", true}}));
  const auto read = act("terminal_read", {{"id", 3}, {"mode", "scrollback"}});
  ASSERT_TRUE(eventually(
      [&] {
        const auto text = act("terminal_read", {{"mode", "Screen"}});  // not screen mode
        return text && !text->contains("cursor") &&
               (*text)["text"].get<std::string>().find("TWO2") != std::string::npos;
      },
      kDeadline));
  ASSERT_TRUE(read.has_value());
  EXPECT_FALSE(read->contains("cursor"));
  EXPECT_EQ(act("terminal_key", {{"keys", "ctrl+shift+c"}}).error().own_text(),
            "Ctrl+Shift chords aren't supported (ctrl+shift+c); send the base Ctrl+<key>");
  // An id that is not open finds nothing, also with exactly one open.
  EXPECT_EQ(act("terminal_type", {{"id", 7}, {"text", "x"}}).error().own_text(), kNoSuchTerminal);
  open(4);
  EXPECT_EQ(act("terminal_read", json::object()).error().own_text(), kNoSuchTerminal);
  EXPECT_EQ(act("terminal_move", json::object()).error().own_text(),
            "unknown terminal action: terminal_move");
}

TEST_F(TerminalActionsTest, ScreenModeShowsTheFullScreenProgramAndThenThePrimaryScreen) {
  open(5, std::nullopt, 40, 6);
  run(5, "clear; echo \"READY$((1))\"", "READY1");
  ASSERT_TRUE(terminal_
                  .write(5,
                         "printf '\\033[?1049h\\033[3;5HFULL%sSCREEN' -; read x; "
                         "printf '\\033[?1049l'; echo \"BACK$((1))\"\r")
                  .has_value());
  json screen;
  const bool full = eventually(
      [&] {
        auto read = act("terminal_read", {{"id", 5}, {"mode", "screen"}});
        if (read) screen = *read;
        return read && (*read)["text"] == "\n\n    FULL-SCREEN";
      },
      kDeadline);
  ASSERT_TRUE(full) << screen.dump();
  EXPECT_EQ(screen["cursor"], (json{{"row", 2}, {"col", 15}}));
  ASSERT_TRUE(terminal_.write(5, "\r").has_value());
  const bool back = eventually(
      [&] {
        auto read = act("terminal_read", {{"id", 5}, {"mode", "screen"}});
        if (read) screen = *read;
        const std::string text = read ? (*read)["text"].get<std::string>() : "";
        return text.find("BACK1") != std::string::npos &&
               text.find("FULL-SCREEN") == std::string::npos;
      },
      kDeadline);
  EXPECT_TRUE(back) << screen.dump();
}

struct TargetCase {
  const char* name;
  std::vector<std::uint64_t> open;
  json args;
  std::optional<std::uint64_t> target;
};

TEST(TerminalTargetTest, AnIdChoosesItsTerminalAndNoIdTheOnlyOne) {
  const TargetCase cases[] = {
      {"one open, no id", {3}, json::object(), 3},
      {"two open, no id", {3, 4}, json::object(), std::nullopt},
      {"none open", {}, json::object(), std::nullopt},
      {"an id that is open", {3, 4}, {{"id", 4}}, 4},
      {"an id that is not open, one open", {3}, {{"id", 7}}, std::nullopt},
      {"an id given as text counts as absent", {3}, {{"id", "3"}}, 3},
      {"an id given as text, two open", {3, 4}, {{"id", "3"}}, std::nullopt},
      {"a negative id counts as absent", {3}, {{"id", -1}}, 3},
      {"args that are no object", {3}, json::array({1}), 3},
      {"an agent's id", {281474976710656ull}, {{"id", 281474976710656ull}}, 281474976710656ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pick_target(c.open, unsigned_member(c.args, "id")), c.target);
  }
}

TEST(TerminalEventTest, AReadsEventTextIsTheDocumentAJsonWriterWrites) {
  struct EventCase {
    const char* name;
    std::uint64_t id;
    std::string bytes;
  };
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte.push_back(static_cast<char>(byte));
  const EventCase cases[] = {
      {"no bytes", 1, ""},
      {"one byte", 7, "a"},
      {"every byte value", 2, every_byte},
      {"an agent's terminal", kFirstAgentTerminalId + 1, "\x1b[0m\xe2\x82\xac\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json data = json::array();
    for (const char byte : c.bytes) data.push_back(static_cast<unsigned char>(byte));
    EXPECT_EQ(output_event_text(c.id, c.bytes), (json{{"id", c.id}, {"data", data}}).dump());
  }
}

}  // namespace
}  // namespace tavolen::app::terminals
