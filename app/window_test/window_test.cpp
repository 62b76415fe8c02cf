// The desktop application's real window with the interface it embeds: where
// the page comes from, how it talks to the core and the shell, what it
// refuses, and the window's life.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>

#include "app/window_test/app_window.h"
#include "app/window_test/x11_windows.h"
#include "testing/whole_file.h"

namespace tavolen::app {

using namespace std::chrono_literals;
namespace {

// Serves one HTML page on a local port to every request, until dropped.
class OnePageServer {
 public:
  explicit OnePageServer(std::string page) : page_(std::move(page)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    const bool listening =
        listener_ >= 0 &&
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::listen(listener_, 8) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    if (listening) port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~OnePageServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  // False when no port could be had: then nothing is served.
  bool listening() const { return port_ != 0; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  void serve() {
    for (;;) {
      const int peer = ::accept(listener_, nullptr, nullptr);
      if (peer < 0) return;
      char request[4096];
      [[maybe_unused]] const auto ignored = ::recv(peer, request, sizeof(request), 0);
      const std::string response =
          "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
          std::to_string(page_.size()) + "\r\n\r\n" + page_;
      [[maybe_unused]] const auto sent =
          ::send(peer, response.data(), response.size(), MSG_NOSIGNAL);
      ::close(peer);
    }
  }

  std::string page_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

class WindowTest : public AppWindowTest {
 protected:
  static void SetUpTestSuite() { start_app(); }
  static void TearDownTestSuite() { stop_app(); }
};

TEST_F(WindowTest, TheInterfaceComesFromTheApplicationsOwnScheme) {
  EXPECT_EQ(session_->current_url(), json(kEntry));
  EXPECT_EQ(run("return document.title"), "Tavolen");
  EXPECT_EQ(run("return typeof window.__TAVOLEN__.invoke"), "function");
  // The built interface's script module and style sheet came from the
  // scheme: the page is styled by its theme (sand, as the core holds no
  // other choice), and its conversation column is there.
  const json script = run("return [...document.scripts].map((s) => s.src)");
  ASSERT_EQ(script.size(), 1u) << script.dump();
  EXPECT_TRUE(script[0].get<std::string>().starts_with("tavolen://localhost/assets/"))
      << script.dump();
  EXPECT_EQ(session_->wait_for("return document.documentElement.dataset.theme"), json("sand"));
  EXPECT_EQ(run("return getComputedStyle(document.querySelector('.tavolenx')).backgroundColor"),
            "rgb(233, 226, 212)");
  EXPECT_EQ(run("return document.querySelectorAll('.composer__input').length"), 1);
  // The interface's security policy holds: an inline script does not run.
  EXPECT_EQ(run("const s = document.createElement('script');"
                "s.textContent = 'window.inlineRan = true';"
                "document.body.append(s);"
                "return window.inlineRan === true;"),
            false);
  // The vault folder was recorded for the recent list.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (read_vault_config(config_file()).recents.empty() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(read_vault_config(config_file()).recents, std::vector<std::string>{vault_.native()});
}

TEST_F(WindowTest, ThePageShakesHandsFirstAndThenAsksTheCore) {
  const auto answered = answered_request("stream/entries");
  if (!answered) FAIL() << "the page's history request was not answered";
  const json calls = page_calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0], (json{{"cmd", "app_initialize"}, {"state", "ok"}}));
  // The start-up requests of the conversation went to the core and each was
  // answered, whether with a result or with the core's error.
  std::set<std::string> asked;
  for (const json& call : calls) {
    if (call["cmd"] == "client_send_request") asked.insert(call.value("method", ""));
  }
  for (const char* method : {"config/get", "identity/get", "spaces/list", "thread/list",
                             "stream/entries", "agent/list", "approvals/list"}) {
    EXPECT_TRUE(asked.contains(method)) << method << " in " << calls.dump();
  }
  // What the page shows follows the core's answer to its history request.
  const json& history = *answered;
  const std::string expected = history["state"] == "ok"
                                   ? "This is the start of your conversation with Tavolen."
                                   : "Couldn't load your conversation history.";
  const std::string wanted = json(expected).dump();
  EXPECT_EQ(session_->wait_for("const wanted = " + wanted +
                               ";"
                               "return [...document.querySelectorAll('.stream__greeting, "
                               ".stream__header')].some((e) => e.textContent.startsWith(wanted))"
                               " && wanted"),
            json(expected))
      << history.dump();
}

TEST_F(WindowTest, CommandsRoundTripToTheCore) {
  const json identity{{"name", "tavolen-app"}, {"version", "0.1.0"}, {"protocolVersion", 1}};
  EXPECT_EQ(invoke("app_initialize"), (json{{"ok", true}, {"value", identity}}));
  // Methods the core does not answer come back as its error text ...
  EXPECT_EQ(invoke("client_send_request", {{"method", "no/such"}, {"params", nullptr}}),
            (json{{"ok", false}, {"value", "rpc error -32601: Method not found: no/such"}}));
  // ... and one it answers with null resolves with null.
  EXPECT_EQ(
      invoke("client_send_request", {{"method", "browser/commandResult"},
                                     {"params", {{"id", 999}, {"ok", true}, {"data", nullptr}}}}),
      (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(
      invoke("client_send_request", {{"method", "browser/commandResult"}, {"params", nullptr}}),
      (json{{"ok", false}, {"value", "rpc error -32602: missing id"}}));
  // The log saw the same answers, in the same order.
  json mine = json::array();
  for (const json& call : page_calls()) {
    const std::string method = call.value("method", "");
    if (method == "no/such" || method == "browser/commandResult") mine.push_back(call);
  }
  EXPECT_EQ(mine, json::parse(R"([
    {"cmd": "client_send_request", "method": "no/such", "state": "error",
     "error": "rpc error -32601: Method not found: no/such"},
    {"cmd": "client_send_request", "method": "browser/commandResult", "state": "ok"},
    {"cmd": "client_send_request", "method": "browser/commandResult", "state": "error",
     "error": "rpc error -32602: missing id"}
  ])"));
}

TEST_F(WindowTest, ShellCommandsAnswerFromTheWindow) {
  const json view = invoke("vault_config_get");
  EXPECT_EQ(view["value"]["current"], vault_.native());
  EXPECT_EQ(view["value"]["envOverride"], true);
  EXPECT_EQ(invoke("client_subscribe_notifications")["value"], "tavolen://notification");
  EXPECT_EQ(invoke("no_such_command"),
            (json{{"ok", false}, {"value", "Command no_such_command not found"}}));
  EXPECT_EQ(invoke("terminal_close", {{"id", -1}})["value"],
            "invalid args `id` for command `terminal_close`: expected an unsigned 64-bit integer, "
            "found a negative integer");
  // The tab model answers; once Chromium has started, a tab's address is
  // checked before anything opens.
  EXPECT_EQ(invoke("browser_tabs"), (json{{"ok", true},
                                          {"value",
                                           {{"kind", "tabs"},
                                            {"active", 0},
                                            {"visibleGroup", "agent:root/browser"},
                                            {"activeByGroup", json::object()},
                                            {"tabs", json::array()}}}}));
  json opened;
  EXPECT_TRUE(eventually([&] {
    opened = invoke("browser_new_tab", {{"url", "not a url"}});
    return opened["value"] != "Chromium is not available yet";
  }));
  EXPECT_EQ(opened, (json{{"ok", false}, {"value", "bad url: not a url"}}));
  // Framework commands: those granted to the page work, the others are refused.
  EXPECT_EQ(invoke("fw.clipboard.write_text", {{"text", "copied"}}),
            (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(invoke("fw.window.is_maximized")["ok"], true);
  EXPECT_EQ(invoke("fw.window_state.save"),
            (json{{"ok", false},
                  {"value",
                   "fw.window_state.save not allowed: the window's permissions do not grant it"}}));
}

TEST_F(WindowTest, ANotificationFromTheCoresSideReachesThePage) {
  // The test listens beside the page, on the event the page subscribed to.
  ASSERT_TRUE(session_
                  ->execute_async(
                      "const [done] = arguments;"
                      "window.seenByTest = [];"
                      "window.__TAVOLEN__.listen('tavolen://notification',"
                      "  ({ payload }) => window.seenByTest.push(payload)).then(() => done(true));")
                  .has_value());
  // A pane command goes to the panes, never to the page; the entry after it
  // arrives and the conversation shows it.
  core_notice("browser/command", {{"id", 5}, {"action", "navigate"}});
  const json entry{{"seq", 900001},
                   {"ts", 1'765'000'000'000},
                   {"kind", "assistant_turn"},
                   {"threadId", "t-window"},
                   {"turnIndex", 1},
                   {"content", "A **note** that came over the link"}};
  core_notice("stream/entry", {{"entry", entry}});
  const auto shown = session_->wait_for(
      "const e = document.querySelector('#stream-entry-900001 strong');"
      "return e && e.closest('.msg').textContent.includes('A note that came over the link') &&"
      "  e.textContent");
  ASSERT_TRUE(shown.has_value()) << shown.error();
  EXPECT_EQ(*shown, "note");
  EXPECT_EQ(run("return window.seenByTest"),
            json::array({{{"method", "stream/entry"}, {"params", {{"entry", entry}}}}}));
}

TEST_F(WindowTest, CommandsFromAFrameOrAPageElsewhereAreRefused) {
  const fs::path target = home_->path() / "frame target";
  fs::create_directories(target);
  // A sandboxed frame inside the page has an origin of its own; what runs
  // there tries the channel with a token of its own making.
  const auto frame = session_->execute_async(
      "const [done] = arguments;"
      "const frame = document.createElement('iframe');"
      "frame.sandbox = 'allow-scripts';"
      "frame.srcdoc = '<p>a frame of another origin</p>';"
      "frame.onload = () => done(frame);"
      "document.body.append(frame);");
  ASSERT_TRUE(frame.has_value()) << frame.error();
  ASSERT_TRUE(session_->switch_to_frame(*frame).has_value());
  const auto attempt = session_->execute(
      "const [target, token] = arguments;"
      "window.webkit.messageHandlers.tavolen.postMessage(JSON.stringify("
      "  { token, id: 1, cmd: 'vault_config_set', args: { path: target } }));"
      "return [typeof window.__TAVOLEN__, window.origin];",
      json::array({target.native(), std::string(32, '0')}));
  ASSERT_TRUE(session_->switch_to_parent_frame().has_value());
  ASSERT_TRUE(attempt.has_value()) << attempt.error();
  EXPECT_EQ(*attempt, json::array({"undefined", "null"}));
  // Commands are handled in order: once this one is answered, the frame's
  // has been dealt with.
  EXPECT_EQ(invoke("vault_config_get")["ok"], true);
  EXPECT_NE(read_vault_config(config_file()).current, std::optional<std::string>(target.native()));

  // A web page cannot command the window either: it is not even let in
  // (the window shows nothing but the interface), and nothing it would send
  // reaches the commands.
  const fs::path elsewhere = home_->path() / "elsewhere target";
  fs::create_directories(elsewhere);
  OnePageServer web(
      "<!doctype html><title>elsewhere</title><script>"
      "window.webkit.messageHandlers.tavolen.postMessage(JSON.stringify({token: '" +
      std::string(32, '0') +
      "', id: 1, cmd: 'vault_config_set', args: {path: " + json(elsewhere.native()).dump() +
      "}}));"
      "document.title = 'sent ' + typeof window.__TAVOLEN__;"
      "</script>");
  ASSERT_TRUE(web.listening());
  (void)session_->navigate(web.url());
  EXPECT_EQ(session_->current_url().value_or(json()), kEntry);
  EXPECT_EQ(run("return document.title.startsWith('sent')"), false);
  ASSERT_TRUE(session_->navigate(kEntry).has_value());
  ASSERT_TRUE(
      session_->wait_for("return document.querySelector('.tavolenx') !== null").has_value());
  EXPECT_EQ(invoke("vault_config_get")["ok"], true);
  EXPECT_NE(read_vault_config(config_file()).current,
            std::optional<std::string>(elsewhere.native()));

  // Neither reached the application's commands at all.
  const auto set_calls = [] {
    const json calls = page_calls();
    return std::ranges::count_if(calls,
                                 [](const json& c) { return c["cmd"] == "vault_config_set"; });
  };
  EXPECT_EQ(set_calls(), 0);

  // The same command from the page itself is carried out.
  EXPECT_EQ(invoke("vault_config_set", {{"path", target.native()}}),
            (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(set_calls(), 1);
  EXPECT_EQ(read_vault_config(config_file()).current, std::optional<std::string>(target.native()));
}

TEST_F(WindowTest, ClosingHidesAndASecondLaunchBringsTheWindowBack) {
  ASSERT_EQ(testing::count_windows_titled("Tavolen"), 1);
  ASSERT_EQ(testing::request_close_of_windows_titled("Tavolen"), 1);
  ASSERT_TRUE(session_->wait_for("return document.visibilityState === 'hidden'").has_value());
  // Hidden, the application and its core go on.
  EXPECT_EQ(invoke("app_initialize")["ok"], true);

  EXPECT_EQ(launch_again(app_environment(), 30s), 0);
  ASSERT_TRUE(session_->wait_for("return document.visibilityState === 'visible'").has_value());
  EXPECT_EQ(testing::count_windows_titled("Tavolen"), 1);
}

TEST_F(WindowTest, AScreenshotOfTheWindowIsKept) {
  ASSERT_TRUE(session_->wait_for("return document.visibilityState === 'visible'").has_value());
  core_notice("stream/entry", {{"entry",
                                {{"seq", 900002},
                                 {"ts", 1'765'000'060'000},
                                 {"kind", "assistant_turn"},
                                 {"threadId", "t-window"},
                                 {"turnIndex", 2},
                                 {"content", "Here is the window as the test left it."}}}});
  ASSERT_TRUE(session_->wait_for("return document.getElementById('stream-entry-900002') !== null")
                  .has_value());
  const auto png = session_->screenshot_png();
  ASSERT_TRUE(png.has_value()) << png.error();
  ASSERT_GT(png->size(), 24u);
  EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // The image is as large as the page's viewport.
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned>(static_cast<unsigned char>((*png)[at])) << 24) |
           (static_cast<unsigned>(static_cast<unsigned char>((*png)[at + 1])) << 16) |
           (static_cast<unsigned>(static_cast<unsigned char>((*png)[at + 2])) << 8) |
           static_cast<unsigned>(static_cast<unsigned char>((*png)[at + 3]));
  };
  const json viewport = run("return [window.innerWidth, window.innerHeight]");
  EXPECT_EQ(be32(16), viewport[0].get<unsigned>());
  EXPECT_EQ(be32(20), viewport[1].get<unsigned>());
  fs::create_directories(TAVOLEN_ARTIFACT_DIR);
  testing::write_file(fs::path(TAVOLEN_ARTIFACT_DIR) / "tavolen-app-window.png", *png);
}

// The window shows while the core boots; a core that cannot boot still ends
// the start as a failed set-up does: its error on standard error, status
// 101, and nothing of the window or the vault recorded.
TEST(WindowStartTest, ACoreThatCannotBootEndsTheStartWithItsError) {
  TempDir home;
  TempDir runtime_dir;
  ::chmod(runtime_dir.path().c_str(), 0700);
  const fs::path vault = home.path() / "Vault";
  // A directory where the database belongs: the core cannot open it.
  fs::create_directories(vault / "tavolen.db");
  const std::map<std::string, std::optional<std::string>> changes{
      {"HOME", home.path().native()},
      {"TAVOLEN_VAULT", vault.native()},
      {"XDG_RUNTIME_DIR", runtime_dir.path().native()},
      {"XDG_DATA_HOME", std::nullopt},
      {"XDG_CONFIG_HOME", std::nullopt},
      {"XDG_CACHE_HOME", std::nullopt},
      {"UBSAN_OPTIONS", app_sanitizer_options(runtime_dir.path())},
      // The window painted before the end: what fontconfig and WebKit's
      // script engine keep for the process is not freed at its exit, and is
      // not ours.
      {"LSAN_OPTIONS", "suppressions=" + (runtime_dir.path() / "lsan.supp").native()},
  };
  testing::write_file(runtime_dir.path() / "lsan.supp",
                      "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.1.so\n");
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (!changes.contains(std::string(text.substr(0, text.find('='))))) {
      environment.emplace_back(text);
    }
  }
  for (const auto& [name, value] : changes) {
    if (value) environment.push_back(name + "=" + *value);
  }
  const fs::path errors = home.path() / "stderr";
  const int output = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(output, 0);
  const int status = launch_again(environment, 120s, output);
  ::close(output);
  EXPECT_EQ(status, 101);
  // One whole line among what the libraries print.
  const std::string printed = "\n" + testing::read_file(errors);
  EXPECT_NE(
      printed.find("\nerror while running Tavolen: storage error: unable to open database file\n"),
      std::string::npos)
      << printed;
  const fs::path data = home.path() / ".local/share/Tavolen";
  EXPECT_FALSE(fs::exists(data / ".window-state.json"));
  EXPECT_FALSE(fs::exists(data / kVaultConfigFileName));
}

}  // namespace
}  // namespace tavolen::app
