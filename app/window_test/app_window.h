#pragma once

// The desktop application's real window, driven through WebKitWebDriver:
// the application runs with its automation switch on a temporary vault and
// home, inside the X server and D-Bus session the test program is started
// in. A suite starts it once (start_app) and ends it after its last test
// (stop_app); the helpers reach the page and the application's log of the
// page's calls.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/vault_config.h"
#include "app/shell/webview_config.h"
#include "app/window_test/finished_onboarding.h"
#include "app/window_test/png_file.h"
#include "app/window_test/x_screen.h"
#include "testing/temp_dir.h"
#include "testing/webdriver.h"
#include "testing/whole_file.h"

extern char** environ;

namespace tavolen::app {

namespace fs = std::filesystem;
using json = nlohmann::json;
using TempDir = testing::TempDir;
using WebDriverServer = testing::WebDriverServer;
using WebDriverSession = testing::WebDriverSession;

inline constexpr const char* kEntry = "tavolen://localhost/index.html";
// The key WebDriver sends for Enter (its code point U+E007).
inline constexpr const char* kEnter = "\uE007";

// The ids of the processes started by `parent` that run `executable`.
std::vector<pid_t> children_running(pid_t parent, const fs::path& executable);
// The children of `parent`, whatever they run.
std::vector<pid_t> children_of(pid_t parent);
void wait_until_ended(const std::vector<pid_t>& pids, std::chrono::seconds limit);
// Runs the application once more, as a second launch would, and gives its
// exit status (-1 when it did not end within the limit). Its standard error
// goes to `error_output` when that is a descriptor.
int launch_again(const std::vector<std::string>& environment, std::chrono::seconds limit,
                 int error_output = -1);

// The instrumented application's undefined-behaviour options (see
// AppWindowTest::sanitizer_options), with the suppressions written into `dir`.
inline std::string app_sanitizer_options(const fs::path& dir) {
  const fs::path file = dir / "ubsan.supp";
  testing::write_file(file, "vptr_check:*\nvptr:bits/shared_ptr_base.h\n");
  const char* given = std::getenv("UBSAN_OPTIONS");
  return std::string(given && *given ? given : "print_stacktrace=1:halt_on_error=1") +
         ":suppressions=" + file.native();
}

class AppWindowTest : public ::testing::Test {
 protected:
  // Starts the application through a new WebDriver session, with `extra`
  // added to its environment, and waits until its interface has rendered.
  // Unless `fresh` is set, the vault is past its first-run onboarding before
  // the application starts, so its first page shows the workspace.
  // `args` are added to the application's own.
  static void start_app(const WebDriverServer::EnvChanges& extra = {}, bool fresh = false,
                        const std::vector<std::string>& args = {}) {
    home_ = new TempDir();
    runtime_dir_ = new TempDir();
    ::chmod(runtime_dir_->path().c_str(), 0700);
    vault_ = home_->path() / "Work Vault";
    fs::create_directories(vault_);
    if (!fresh) {
      const auto recorded = testing::record_onboarding_done(vault_);
      ASSERT_TRUE(recorded.has_value()) << recorded.error();
    }
    changes_ = {
        {"HOME", home_->path().native()},
        {"TAVOLEN_VAULT", vault_.native()},
        {"XDG_RUNTIME_DIR", runtime_dir_->path().native()},
        {"XDG_DATA_HOME", std::nullopt},
        {"XDG_CONFIG_HOME", std::nullopt},
        {"XDG_CACHE_HOME", std::nullopt},
    };
    changes_["UBSAN_OPTIONS"] = sanitizer_options();
    for (const auto& [name, value] : extra) changes_[name] = value;
    auto server = WebDriverServer::start(changes_);
    ASSERT_TRUE(server.has_value()) << server.error();
    server_ = server->release();
    json app_args = json::array({"--automation"});
    for (const auto& arg : args) app_args.push_back(arg);
    const json capabilities{
        {"alwaysMatch",
         {{"webkitgtk:browserOptions", {{"binary", TAVOLEN_APP_PATH}, {"args", app_args}}}}}};
    auto session = WebDriverSession::create(server_->url(), capabilities);
    ASSERT_TRUE(session.has_value()) << session.error();
    session_ = session->release();
    ASSERT_TRUE(session_->set_script_timeout(std::chrono::seconds(20)).has_value());
    ASSERT_TRUE(wait_for_page());
  }

  // The instrumented application's undefined-behaviour options, without the
  // dynamic-type check: the WebKit libraries are not instrumented, and when
  // their JavaScript engine tears a context down it releases its shared
  // pointers through the application's own instrumented copy of the
  // standard library's release function, whose type check then fails on
  // objects the engine made (at a random moment, ending the application).
  // "vptr_check" matches only objects whose type can be named; the engine is
  // built without type information, so its objects show an invalid vptr,
  // which only "vptr" suppresses, by the file that made the check.
  static std::string sanitizer_options() { return app_sanitizer_options(runtime_dir_->path()); }

  // Ends the application (through its exit sequence) and its session.
  static void stop_app() {
    const pid_t driver = server_ ? server_->pid() : 0;
    std::vector<pid_t> apps;
    if (driver) apps = children_running(driver, TAVOLEN_APP_PATH);
    std::vector<pid_t> helpers;
    for (const pid_t app : apps) {
      for (const pid_t helper : children_of(app)) helpers.push_back(helper);
    }
    delete session_;
    session_ = nullptr;
    // The application outlives the session in its tray; end it as a session
    // ending would, so that it leaves through its exit sequence, and let it
    // and its web processes finish before their files go.
    for (const pid_t app : apps) ::kill(app, SIGTERM);
    wait_until_ended(apps, std::chrono::seconds(20));
    wait_until_ended(helpers, std::chrono::seconds(20));
    delete server_;
    server_ = nullptr;
    delete home_;
    home_ = nullptr;
    delete runtime_dir_;
    runtime_dir_ = nullptr;
  }

  // The environment the application runs with.
  static std::vector<std::string> app_environment() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      if (!changes_.contains(std::string(text.substr(0, text.find('=')))))
        entries.emplace_back(text);
    }
    for (const auto& [name, value] : changes_) {
      if (value) entries.push_back(name + "=" + *value);
    }
    return entries;
  }

  // Invokes an interface command from the page: {"ok", "value"}.
  static json invoke(const std::string& command, json args = json::object()) {
    auto answer = session_->execute_async(
        "const [command, args, done] = arguments;"
        "window.__TAVOLEN__.invoke(command, args).then("
        "  (value) => done({ ok: true, value: value === undefined ? null : value }),"
        "  (error) => done({ ok: false, value: error }));",
        json::array({command, std::move(args)}));
    EXPECT_TRUE(answer.has_value()) << answer.error();
    return answer.value_or(json());
  }

  // The calls the page (and the test through it) made so far, in order,
  // with how each ended (see app/shell/command_log.h).
  static json page_calls() {
    const json log = invoke("fw.automation.command_log");
    EXPECT_EQ(log["ok"], true) << log.dump();
    return log["value"].is_array() ? log["value"] : json::array();
  }

  // The page's own request of `method`, once the core has answered it.
  static std::optional<json> answered_request(const std::string& method) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const json& call : page_calls()) {
        if (call.value("method", "") == method && call["state"] != "pending") return call;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

  // The interface has rendered in the window and its history request has
  // been answered by the core.
  static ::testing::AssertionResult wait_for_page() {
    const auto shown = session_->wait_for("return document.querySelector('.tavolenx') !== null");
    if (!shown)
      return ::testing::AssertionFailure() << "the interface did not render: " << shown.error();
    if (!answered_request("stream/entries")) {
      return ::testing::AssertionFailure() << "the page's history request was not answered";
    }
    return ::testing::AssertionSuccess();
  }

  // Delivers a notification on the core's side of the link.
  static void core_notice(const std::string& method, const json& params) {
    EXPECT_EQ(invoke("fw.automation.core_notice", {{"method", method}, {"params", params}}),
              (json{{"ok", true}, {"value", nullptr}}));
  }

  static json run(const std::string& script) {
    auto value = session_->execute(script);
    EXPECT_TRUE(value.has_value()) << value.error();
    return value.value_or(json());
  }

  // A JavaScript string literal of the text.
  static std::string quoted(const std::string& text) { return json(text).dump(); }

  // The core's answer to a request sent from the page; a refusal fails the test.
  static json core(const std::string& method, json params = nullptr) {
    const json answer =
        invoke("client_send_request", {{"method", method}, {"params", std::move(params)}});
    EXPECT_EQ(answer["ok"], true) << method << ": " << answer.dump();
    return answer["value"];
  }

  // Clicks the first element the selector matches, from the page's side
  // (some buttons show only while the pointer is over their row).
  static void click(const std::string& selector) {
    const auto clicked = session_->wait_for("const e = document.querySelector(" + quoted(selector) +
                                            "); if (!e) return false; e.click(); return true;");
    ASSERT_TRUE(clicked.has_value()) << selector << ": " << clicked.error();
  }

  // Clicks the open menu's item whose text is `text`.
  static void click_menu_item(const std::string& text) {
    const auto clicked = session_->wait_for(
        "const item = [...document.querySelectorAll('.vq-menu__item')]"
        "  .find((e) => e.textContent === " +
        quoted(text) + "); if (!item) return false; item.click(); return true;");
    ASSERT_TRUE(clicked.has_value()) << text << ": " << clicked.error();
  }

  static void wait_for_element(const std::string& selector) {
    const auto found =
        session_->wait_for("return document.querySelector(" + quoted(selector) + ") !== null");
    ASSERT_TRUE(found.has_value()) << selector << ": " << found.error();
  }

  // Whether `condition` holds within 20 s (for what the test sees on disk).
  static bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
  }

  // Keeps a picture of the window as the screen shows it, in the test
  // artefacts as `name`, once it shows the page. It is read back from the X
  // server: WebDriver's own screenshot waits on WebKit's next presentation
  // update, which a page painted in software may not give it (the window
  // itself keeps painting).
  static void keep_screen_picture(const std::string& name) {
    // Two animation frames on, the page has painted what the test last saw.
    const auto painted = session_->execute_async(
        "const done = arguments[0];"
        "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
    ASSERT_TRUE(painted.has_value()) << painted.error();
    const json background =
        run("return getComputedStyle(document.querySelector('.tavolenx'))"
            "  .backgroundColor.match(/\\d+/g).slice(0, 3).map(Number)");
    ASSERT_TRUE(background.is_array() && background.size() == 3) << background.dump();
    const std::uint32_t colour = background[0].get<std::uint32_t>() << 16 |
                                 background[1].get<std::uint32_t>() << 8 |
                                 background[2].get<std::uint32_t>();
    std::expected<testing::ScreenImage, std::string> picture;
    // The page's background shows in the window once the screen has it.
    const bool shown = eventually([&] {
      picture = testing::window_on_screen(std::string(kWebviewConfig.window_title));
      return picture && testing::shows_colour(*picture, colour, 2);
    });
    ASSERT_TRUE(picture.has_value()) << picture.error();
    // Kept either way: a picture of a window that fails is what to look at.
    const auto png = testing::png_file_of(*picture);
    ASSERT_TRUE(png.has_value()) << png.error();
    fs::create_directories(TAVOLEN_ARTIFACT_DIR);
    testing::write_file(fs::path(TAVOLEN_ARTIFACT_DIR) / name, *png);
    EXPECT_TRUE(shown) << "the window does not show the page's background " << background.dump()
                       << " (see " << name << ")";
  }

  static fs::path config_file() {
    return home_->path() / ".local/share/Tavolen" / kVaultConfigFileName;
  }

  static inline TempDir* home_ = nullptr;
  static inline TempDir* runtime_dir_ = nullptr;
  static inline fs::path vault_;
  static inline WebDriverServer::EnvChanges changes_;
  static inline WebDriverServer* server_ = nullptr;
  static inline WebDriverSession* session_ = nullptr;
};

}  // namespace tavolen::app
