#pragma once

// The browser's own DevTools session: it opens tabs (one target and one
// flat session each), reports each tab's title, address and console
// messages, and cancels popups: every new target is attached paused, the
// one Chromium makes for a popup of our tabs is closed before it loads, and
// only its address is handed on, from the opener's "Page.windowOpen".
//
// Callbacks run on the connection's reader thread; a GTK caller marshals
// them onto its main loop.

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/chromium/cdp_session.h"
#include "app/chromium/devtools_connection.h"
#include "app/chromium/request_screener.h"

namespace tavolen::app::chromium {

class ChromiumEngine;

// What a tab reports. Each is called with the new value when it changes.
struct TabCallbacks {
  std::function<void(const std::string& title)> on_title;
  std::function<void(const std::string& url)> on_url;
  // A page asked for a window: never opened; this hears its address (not
  // empty, not "about:blank").
  std::function<void(const std::string& url)> on_popup;
  // A console message of the page ("Runtime.consoleAPICalled"), as text.
  std::function<void(const std::string& text)> on_console;
  // The main frame started (true) or stopped (false) loading.
  std::function<void(bool loading)> on_loading;
  // The main frame's last load failed with Chromium's error code (such as
  // "net::ERR_CONNECTION_REFUSED"); empty once a page was shown again.
  std::function<void(const std::string& code)> on_load_error;
};

// A page whose dialogs are answered for it may open one after another for
// ever: its script then never returns, and Chromium runs nothing else in
// the page, not even the DevTools calls that would stop the script. A call
// to the page that has seen this many dialogs answered without getting its
// own answer fails with kPageKeepsOpeningDialogs (Canceled), so every action
// answers.
inline constexpr int kDialogsBeforeGivingUp = 50;
inline constexpr const char* kPageKeepsOpeningDialogs =
    "chromium: the page keeps opening dialogs and runs no script";

struct TabOptions {
  // The page's layout size in CSS pixels; 0 keeps Chromium's window size.
  int width = 0;
  int height = 0;
  double scale = 1.0;  // device pixels per CSS pixel
  TabCallbacks callbacks;
  // Answers the page's dialogs at once, as no one would: alert, confirm and
  // prompt are dismissed, a page's question before leaving is let through.
  // A dialog stops the page's scripts until it is answered, so a page
  // opening them in a loop would otherwise hold every later action.
  bool dismiss_dialogs = false;
  // Opens blank and loads the page once the tab's events are on, so that
  // its first load's progress and failure are heard like any later one.
  // Without it the tab is created on its page: its first load is not
  // reported (nothing reads it for an agent's hidden tab), and a navigation
  // sent at once does not race a first one.
  bool report_first_load = true;
  // When set, every request of the tab's pages waits for this guard and
  // goes out only when it lets it (see request_screener.h). The tab opens
  // blank and loads its page once the guard is on; without
  // report_first_load its engine is handed over only once Chromium has
  // answered that load (committed or failed), so that the caller's first
  // navigation does not race it.
  browser::RequestGuard request_guard;
};

using EngineOutcome = std::expected<std::shared_ptr<ChromiumEngine>, base::Error>;

class ChromiumBrowser : public std::enable_shared_from_this<ChromiumBrowser> {
 public:
  // Takes the browser's route on `connection` and asks Chromium to report
  // targets. `call_timeout` bounds every call of this browser and its tabs.
  static std::expected<std::shared_ptr<ChromiumBrowser>, base::Error> open(
      std::shared_ptr<DevToolsConnection> connection,
      std::chrono::milliseconds call_timeout = kDefaultCallTimeout);

  // Opens a tab on `url` ("Target.createTarget" in a window of its own, so
  // every tab renders; "Target.attachToTarget" {flatten: true}), and hands
  // its engine, or the failure, to `on_engine` (on the reader thread). See
  // TabOptions::report_first_load for how it loads `url`.
  void create_tab(const std::string& url, TabOptions options,
                  std::function<void(EngineOutcome)> on_engine);
  // The same, waiting at most `timeout` (for a worker thread, never the GTK
  // main thread). A tab that arrives too late is closed again.
  EngineOutcome create_tab_blocking(const std::string& url, TabOptions options,
                                    std::chrono::milliseconds timeout);

  // "Target.closeTarget". The tab's callbacks are dropped first: none is
  // called for it once this returns (one already running may finish).
  void close_target(const std::string& target_id);
  // "Browser.close": Chromium closes every tab and ends.
  void close_browser();

  // The engine's "Page.navigate" of the tab to `url` was sent (the tab is
  // loading, an earlier failure is forgotten), and Chromium answered it: a
  // failed load gives the tab its error code and `url` as its address (the
  // page it left is no longer shown), a navigation within the document
  // (which loads nothing) or a refused one ends the loading.
  void navigation_started(const std::string& target_id);
  void navigation_answered(const std::string& target_id, const std::string& url,
                           const CallOutcome& outcome);

  const std::shared_ptr<CdpSession>& session() const { return root_; }
  const std::shared_ptr<DevToolsConnection>& connection() const { return connection_; }
  std::chrono::milliseconds call_timeout() const { return call_timeout_; }

 private:
  struct Tab {
    TabCallbacks callbacks;
    bool dismiss_dialogs = false;
    int dialogs_answered = 0;
    int checkpoint_call_id = 0;  // the next call's id at the last checkpoint
    std::string title;           // last reported
    std::string url;             // last reported
    std::string fallback_title;  // Chromium's, for a page without a title
    bool loading = false;        // last reported
    std::string load_error;      // last reported
    std::weak_ptr<CdpSession> session;
    std::shared_ptr<RequestScreener> screener;  // with a request guard
  };

  ChromiumBrowser(std::shared_ptr<DevToolsConnection> connection, std::shared_ptr<CdpSession> root,
                  std::chrono::milliseconds call_timeout);
  void on_event(const std::string& method, const nlohmann::json& params);
  void on_target_info(const nlohmann::json& info);
  void on_auto_attached(const nlohmann::json& params);
  bool is_our_popup(const nlohmann::json& info);
  void on_page_event(const std::string& target_id, const std::string& method,
                     const nlohmann::json& params);
  void watch_title(CdpSession& session);
  // Answers a dialog of a tab that dismisses them; others are left open.
  void answer_dialog(const std::string& target_id, const std::string& type);
  void ask_title(const std::string& target_id);
  // A title the page gave (empty: Chromium's stand-in).
  void report_title(const std::string& target_id, std::string title);
  void note(const std::string& target_id, const std::string* title, const std::string* url);
  // Reports the tab's loading state and load error when they changed.
  void note_load(const std::string& target_id, std::optional<bool> loading,
                 const std::string* error);
  // The tab ended: its target destroyed, or (with `session_id`) its session
  // detached.
  void on_target_gone(const std::string& target_id, const std::string& session_id);
  void attach_tab(const std::string& target_id, const std::string& url, TabOptions options,
                  std::function<void(EngineOutcome)> on_engine);

  const std::shared_ptr<DevToolsConnection> connection_;
  const std::shared_ptr<CdpSession> root_;
  const std::chrono::milliseconds call_timeout_;
  std::mutex mutex_;
  std::map<std::string, Tab> tabs_;  // by target id
};

}  // namespace tavolen::app::chromium
