#include "app/chromium/chromium_browser.h"

#include <condition_variable>

#include "app/chromium/chromium_engine.h"
#include "app/chromium/console_message.h"
#include "app/chromium/diagnostics.h"
#include "app/chromium/json_member.h"
#include "app/chromium/title_watch.h"
#include "base/try.h"

namespace tavolen::app::chromium {

using nlohmann::json;

namespace {

constexpr const char* kBlankPage = "about:blank";
constexpr const char* kErrorPagePrefix = "chrome-error:";
// The code of a navigation that a newer one replaced: not a failure.
constexpr const char* kAbortedLoad = "net::ERR_ABORTED";

// The text of a failed call: the session's own or Chromium's message.
std::string failure_text(const CallOutcome& outcome) {
  if (!outcome) return outcome.error().own_text();
  return cdp_error_message(outcome->result);
}

std::unexpected<base::Error> browser_gone() {
  return std::unexpected(base::Error::internal("chromium: browser gone"));
}

// A tab Chromium would not open or attach: `what` and why.
std::unexpected<base::Error> tab_refused(const std::string& what, const CallOutcome& outcome,
                                         std::string_view missing) {
  const std::string why =
      outcome && outcome->success ? std::string(missing) : failure_text(outcome);
  return std::unexpected(
      base::Error::with_text(base::Error::Kind::Rpc, "chromium: " + what + ": " + why));
}

}  // namespace

std::expected<std::shared_ptr<ChromiumBrowser>, base::Error> ChromiumBrowser::open(
    std::shared_ptr<DevToolsConnection> connection, std::chrono::milliseconds call_timeout) {
  auto root = TRY(CdpSession::attach(connection, "", call_timeout));
  std::shared_ptr<ChromiumBrowser> browser(
      new ChromiumBrowser(std::move(connection), std::move(root), call_timeout));
  browser->root_->set_event_handler([weak = std::weak_ptr<ChromiumBrowser>(browser)](
                                        const std::string& method, const json& params) {
    if (auto self = weak.lock()) self->on_event(method, params);
  });
  browser->root_->send("Target.setDiscoverTargets", {{"discover", true}});
  // Every new target is attached paused, so that a popup can be closed
  // before it loads anything; every other target is let go at once.
  browser->root_->send("Target.setAutoAttach",
                       {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}});
  return browser;
}

ChromiumBrowser::ChromiumBrowser(std::shared_ptr<DevToolsConnection> connection,
                                 std::shared_ptr<CdpSession> root,
                                 std::chrono::milliseconds call_timeout)
    : connection_(std::move(connection)), root_(std::move(root)), call_timeout_(call_timeout) {}

void ChromiumBrowser::create_tab(const std::string& url, TabOptions options,
                                 std::function<void(EngineOutcome)> on_engine) {
  // Blank at first when its first load is heard: a load started before the
  // tab's events are on would end, or fail, unheard; and when its requests
  // are guarded: the guard is on only once the tab is attached.
  const bool load_once_attached = options.report_first_load || options.request_guard;
  json params = {{"url", load_once_attached ? kBlankPage : url}, {"newWindow", true}};
  if (options.width > 0 && options.height > 0) {
    params["width"] = options.width;
    params["height"] = options.height;
  }
  pane_trace("cdp create_tab url=" + url);
  root_->call("Target.createTarget", std::move(params),
              [weak = weak_from_this(), url, options = std::move(options),
               on_engine = std::move(on_engine)](CallOutcome outcome) mutable {
                auto self = weak.lock();
                if (!self) return on_engine(browser_gone());
                const auto target_id = outcome && outcome->success
                                           ? string_member(outcome->result, "targetId")
                                           : std::string();
                if (target_id.empty()) {
                  return on_engine(tab_refused("could not open a tab", outcome, "no target id"));
                }
                self->attach_tab(target_id, url, std::move(options), std::move(on_engine));
              });
}

void ChromiumBrowser::attach_tab(const std::string& target_id, const std::string& url,
                                 TabOptions options, std::function<void(EngineOutcome)> on_engine) {
  {
    std::lock_guard lock(mutex_);
    tabs_[target_id].callbacks = options.callbacks;
    tabs_[target_id].dismiss_dialogs = options.dismiss_dialogs;
  }
  root_->call(
      "Target.attachToTarget", {{"targetId", target_id}, {"flatten", true}},
      [weak = weak_from_this(), target_id, url, options = std::move(options),
       on_engine = std::move(on_engine)](CallOutcome outcome) {
        auto self = weak.lock();
        if (!self) return on_engine(browser_gone());
        const auto session_id = outcome && outcome->success
                                    ? string_member(outcome->result, "sessionId")
                                    : std::string();
        if (session_id.empty()) {
          self->close_target(target_id);
          return on_engine(tab_refused("could not attach to the tab", outcome, "no session id"));
        }
        auto session = CdpSession::attach(self->connection_, session_id, self->call_timeout_);
        if (!session) return on_engine(std::unexpected(session.error()));
        (*session)->set_event_handler(
            [weak, target_id](const std::string& method, const json& params) {
              if (auto browser = weak.lock()) browser->on_page_event(target_id, method, params);
            });
        // Before the tab loads anything of its own: its first request
        // already waits for the guard.
        std::shared_ptr<RequestScreener> screener;
        if (options.request_guard)
          screener = RequestScreener::start(*session, options.request_guard);
        {
          std::lock_guard lock(self->mutex_);
          self->tabs_[target_id].session = *session;
          self->tabs_[target_id].screener = std::move(screener);
        }
        // Page events: popups ("Page.windowOpen") and the screencast.
        (*session)->send("Page.enable", json::object());
        self->watch_title(**session);
        auto engine = std::make_shared<ChromiumEngine>(self, *session, target_id);
        // Now that the tab's events are on, it loads its page.
        // Scripts and screenshots the engine is given wait for this
        // navigation, so they read the page asked for.
        const bool load_once_attached = options.report_first_load || options.request_guard;
        const bool loads_page = load_once_attached && url != kBlankPage;
        if (loads_page) (void)engine->navigate(url);
        if (options.width > 0 && options.height > 0) {
          engine->set_view_size(options.width, options.height, options.scale);
        }
        // A dialog the page opened before its events were on is
        // reported to no one: dismiss it (Chromium refuses when
        // there is none).
        if (options.dismiss_dialogs) {
          (*session)->send("Page.handleJavaScriptDialog", {{"accept", false}});
        }
        // A caller that did not ask to hear the first load takes the tab
        // as if it were created on its page, and may navigate at once. Our
        // own load must then be over first: two navigations of one tab
        // overlapping are answered in no fixed order (the one replaced may
        // go unanswered until the session's time-out, holding every
        // reading), and the page left could be the caller's.
        if (loads_page && !options.report_first_load) {
          engine->after_navigation(
              [engine, on_engine = std::move(on_engine)]() mutable { on_engine(engine); });
          return;
        }
        on_engine(std::move(engine));
      });
}

EngineOutcome ChromiumBrowser::create_tab_blocking(const std::string& url, TabOptions options,
                                                   std::chrono::milliseconds timeout) {
  struct Wait {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<EngineOutcome> outcome;
    bool abandoned = false;
  };
  auto wait = std::make_shared<Wait>();
  create_tab(url, std::move(options), [wait](EngineOutcome outcome) {
    std::lock_guard lock(wait->mutex);
    if (wait->abandoned) {
      // The caller gave up: the tab must not stay open unseen.
      if (outcome) (*outcome)->close();
      return;
    }
    wait->outcome = std::move(outcome);
    wait->done.notify_all();
  });
  std::unique_lock lock(wait->mutex);
  auto& outcome = wait->outcome;
  // Wakes once the outcome is in or the time is up; the outcome says which.
  wait->done.wait_for(lock, timeout, [&] { return outcome.has_value(); });
  if (!outcome) {
    wait->abandoned = true;
    return std::unexpected(base::Error::internal("chromium: tab build timed out"));
  }
  return std::move(*outcome);
}

void ChromiumBrowser::close_target(const std::string& target_id) {
  {
    std::lock_guard lock(mutex_);
    tabs_.erase(target_id);
  }
  root_->send("Target.closeTarget", {{"targetId", target_id}});
}

void ChromiumBrowser::close_browser() { root_->send("Browser.close", json::object()); }

void ChromiumBrowser::on_event(const std::string& method, const json& params) {
  if (method == "Target.targetInfoChanged") {
    on_target_info(params.is_object() ? params.value("targetInfo", json()) : json());
  } else if (method == "Target.attachedToTarget") {
    on_auto_attached(params);
  } else if (method == "Target.targetCreated") {
    // Should a popup escape the paused attachment, it is closed all the same.
    const json info = params.is_object() ? params.value("targetInfo", json()) : json();
    if (is_our_popup(info)) close_target(string_member(info, "targetId"));
  } else if (method == "Target.targetDestroyed") {
    on_target_gone(string_member(params, "targetId"), "");
  } else if (method == "Target.detachedFromTarget") {
    // Only the end of the tab's own session; other attachments come and go.
    on_target_gone(string_member(params, "targetId"), string_member(params, "sessionId"));
  }
}

// Chromium reports a tab's address with "Target.targetInfoChanged", but its
// title there only for some changes (and late): the title is read from the
// page whenever it has loaded or navigated, and Chromium's own title (the
// address, shortened) stands in for a page without one.
void ChromiumBrowser::on_target_info(const json& info) {
  const auto target_id = string_member(info, "targetId");
  const auto url = string_member(info, "url");
  {
    std::lock_guard lock(mutex_);
    const auto found = tabs_.find(target_id);
    if (found == tabs_.end()) return;
    // The blank start, before the tab's page, is no news (see note()).
    if (url == kBlankPage && found->second.url.empty()) return;
    found->second.fallback_title = string_member(info, "title");
  }
  note(target_id, nullptr, &url);
  // Chromium reports a changed title here (a script setting it, a page
  // loaded before its tab's page events were on): read the page's own.
  ask_title(target_id);
}

// Every document of the tab reports its title through a binding when the
// title changes (see title_watch.h); the document already there is watched
// at once. The page can see and call the binding too: that only lets it
// report a title, which it controls anyway, and the payload is bounded and
// used as display text only.
void ChromiumBrowser::watch_title(CdpSession& session) {
  const auto refused = [](const std::string& method) {
    return [method](const CallOutcome& outcome) {
      // Only Chromium's refusal: the session's own end is no news here.
      if (outcome && !outcome->success) {
        diagnostic(DiagnosticLevel::Warning,
                   "chromium: " + method + " refused: " + cdp_error_message(outcome->result));
      }
    };
  };
  // Chromium installs the binding in the contexts of later documents only
  // while the session's runtime domain is on (which also reports the page's
  // console messages).
  session.call("Runtime.enable", json::object(), refused("Runtime.enable"));
  session.call("Runtime.addBinding", {{"name", kTitleBinding}}, refused("Runtime.addBinding"));
  session.call("Page.addScriptToEvaluateOnNewDocument",
               {{"source", title_watch_script()}, {"runImmediately", true}},
               refused("Page.addScriptToEvaluateOnNewDocument"));
}

void ChromiumBrowser::on_page_event(const std::string& target_id, const std::string& method,
                                    const json& params) {
  if (method == "Fetch.requestPaused") {
    std::shared_ptr<RequestScreener> screener;
    {
      std::lock_guard lock(mutex_);
      const auto found = tabs_.find(target_id);
      if (found != tabs_.end()) screener = found->second.screener;
    }
    if (screener) screener->on_paused(params);
    return;
  }
  if (method == "Runtime.bindingCalled") {
    if (string_member(params, "name") != kTitleBinding) return;
    report_title(target_id, string_member(params, "payload"));
    return;
  }
  if (method == "Runtime.consoleAPICalled") {
    std::function<void(const std::string&)> on_console;
    {
      std::lock_guard lock(mutex_);
      const auto found = tabs_.find(target_id);
      if (found != tabs_.end()) on_console = found->second.callbacks.on_console;
    }
    if (on_console) on_console(console_message_text(params));
    return;
  }
  if (method == "Page.javascriptDialogOpening") {
    answer_dialog(target_id, string_member(params, "type"));
    return;
  }
  if (method == "Page.windowOpen") {
    const auto url = string_member(params, "url");
    pane_trace("cdp popup cancelled url=" + url);
    std::function<void(const std::string&)> on_popup;
    {
      std::lock_guard lock(mutex_);
      const auto found = tabs_.find(target_id);
      if (found != tabs_.end()) on_popup = found->second.callbacks.on_popup;
    }
    if (url.empty() || url == "about:blank" || !on_popup) return;
    on_popup(url);
    return;
  }
  if (method == "Page.frameStartedLoading" || method == "Page.frameStoppedLoading") {
    // The main frame's id is the target's.
    if (string_member(params, "frameId") == target_id) {
      note_load(target_id, method == "Page.frameStartedLoading", nullptr);
    }
    return;
  }
  if (method == "Page.frameNavigated") {
    const json frame = params.is_object() ? params.value("frame", json()) : json();
    if (frame.is_object() && !frame.contains("parentId")) {
      // Chromium's page for a failed load names the address that failed;
      // any other page shown ends the failure.
      const auto unreachable = string_member(frame, "unreachableUrl");
      const auto url = unreachable.empty() ? string_member(frame, "url") : unreachable;
      if (unreachable.empty()) {
        const std::string no_error;
        note_load(target_id, std::nullopt, &no_error);
      }
      note(target_id, nullptr, &url);
      ask_title(target_id);
    }
  } else if (method == "Page.navigatedWithinDocument") {
    if (string_member(params, "frameId") == target_id) {
      const auto url = string_member(params, "url");
      note(target_id, nullptr, &url);
      ask_title(target_id);
    }
  } else if (method == "Page.domContentEventFired" || method == "Page.loadEventFired") {
    ask_title(target_id);
  }
}

void ChromiumBrowser::answer_dialog(const std::string& target_id, const std::string& type) {
  std::shared_ptr<CdpSession> session;
  int give_up_before = 0;
  {
    std::lock_guard lock(mutex_);
    const auto found = tabs_.find(target_id);
    if (found == tabs_.end() || !found->second.dismiss_dialogs) return;
    session = found->second.session.lock();
    if (!session) return;
    // Every so many dialogs, the calls still waiting since the last such
    // checkpoint have seen that many go by: the page will not run them.
    auto& tab = found->second;
    if (++tab.dialogs_answered % kDialogsBeforeGivingUp == 0) {
      give_up_before = tab.checkpoint_call_id;
      tab.checkpoint_call_id = session->next_call_id();
    }
  }
  pane_trace("cdp dialog answered target=" + target_id + " type=" + type);
  session->send("Page.handleJavaScriptDialog", {{"accept", type == "beforeunload"}});
  if (give_up_before > 0) {
    session->fail_calls_before(give_up_before, base::Error::with_text(base::Error::Kind::Canceled,
                                                                      kPageKeepsOpeningDialogs));
  }
}

void ChromiumBrowser::ask_title(const std::string& target_id) {
  std::shared_ptr<CdpSession> session;
  {
    std::lock_guard lock(mutex_);
    const auto found = tabs_.find(target_id);
    if (found == tabs_.end()) return;
    session = found->second.session.lock();
  }
  if (!session) return;
  session->call("Runtime.evaluate", {{"expression", "document.title"}, {"returnByValue", true}},
                [weak = weak_from_this(), target_id](CallOutcome outcome) {
                  auto self = weak.lock();
                  if (!self || !outcome || !outcome->success) return;
                  const auto value = eval_answer(*outcome);
                  if (!value || !value->is_string()) return;
                  self->report_title(target_id, value->get<std::string>());
                });
}

void ChromiumBrowser::report_title(const std::string& target_id, std::string title) {
  // The page's text, bounded: a title is display text, not a channel.
  title = bounded_title(std::move(title));
  if (title.empty()) {
    std::lock_guard lock(mutex_);
    const auto found = tabs_.find(target_id);
    // The blank start has no title of its own, and Chromium's stand-in
    // would be its address.
    if (found == tabs_.end() || found->second.url.empty()) return;
    title = found->second.fallback_title;
  }
  note(target_id, &title, nullptr);
}

void ChromiumBrowser::note(const std::string& target_id, const std::string* title,
                           const std::string* url) {
  std::function<void(const std::string&)> on_title;
  std::function<void(const std::string&)> on_url;
  {
    std::lock_guard lock(mutex_);
    const auto found = tabs_.find(target_id);
    if (found == tabs_.end()) return;
    // Until the tab shows a page of its own, its blank start is no news.
    const bool blank_start = found->second.url.empty();
    if (url && (*url == kBlankPage || url->starts_with(kErrorPagePrefix)) && blank_start) return;
    if (title && found->second.title != *title) {
      found->second.title = *title;
      on_title = found->second.callbacks.on_title;
    }
    // The page Chromium shows for a failed load is not the tab's address:
    // the failed one is (see on_page_event).
    if (url && !url->empty() && !url->starts_with(kErrorPagePrefix) && found->second.url != *url) {
      found->second.url = *url;
      on_url = found->second.callbacks.on_url;
    }
  }
  if (on_title) on_title(*title);
  if (on_url) on_url(*url);
}

void ChromiumBrowser::note_load(const std::string& target_id, std::optional<bool> loading,
                                const std::string* error) {
  std::function<void(bool)> on_loading;
  std::function<void(const std::string&)> on_load_error;
  {
    std::lock_guard lock(mutex_);
    const auto found = tabs_.find(target_id);
    if (found == tabs_.end()) return;
    Tab& tab = found->second;
    if (loading && tab.loading != *loading) {
      tab.loading = *loading;
      on_loading = tab.callbacks.on_loading;
    }
    if (error && tab.load_error != *error) {
      tab.load_error = *error;
      on_load_error = tab.callbacks.on_load_error;
    }
  }
  if (loading && on_loading) on_loading(*loading);
  if (on_load_error) on_load_error(*error);
}

void ChromiumBrowser::navigation_started(const std::string& target_id) {
  const std::string no_error;
  note_load(target_id, true, &no_error);
}

void ChromiumBrowser::navigation_answered(const std::string& target_id, const std::string& url,
                                          const CallOutcome& outcome) {
  if (!outcome || !outcome->success || !outcome->result.is_object()) {
    // Refused, or no answer: nothing is loading for it.
    note_load(target_id, false, nullptr);
    return;
  }
  const auto code = string_member(outcome->result, "errorText");
  if (code == kAbortedLoad) return;  // a newer navigation took its place
  if (!code.empty()) {
    note(target_id, nullptr, &url);
    note_load(target_id, false, &code);
  } else if (!outcome->result.contains("loaderId")) {
    // Within the document: nothing loads, nothing will report its end.
    note_load(target_id, false, nullptr);
  }
}

bool ChromiumBrowser::is_our_popup(const json& info) {
  const auto opener = string_member(info, "openerId");
  if (opener.empty() || string_member(info, "type") != "page") return false;
  std::lock_guard lock(mutex_);
  return tabs_.contains(opener);
}

void ChromiumBrowser::on_auto_attached(const json& params) {
  const auto session_id = string_member(params, "sessionId");
  const json info = params.is_object() ? params.value("targetInfo", json()) : json();
  if (session_id.empty()) return;
  if (is_our_popup(info)) {
    // A window one of our tabs opened, still paused: closed before it loads.
    // Its address reached the tab's popup callback from the opener's
    // "Page.windowOpen".
    close_target(string_member(info, "targetId"));
    return;
  }
  // Anything else (the paused start of our own tabs, which get sessions of
  // their own, and Chromium's targets) runs on, and this session is let go.
  if (!params.value("waitingForDebugger", false)) {
    {
      // Our own attachment to a tab of ours: that is the tab's session.
      std::lock_guard lock(mutex_);
      if (tabs_.contains(string_member(info, "targetId"))) return;
    }
    root_->send("Target.detachFromTarget", {{"sessionId", session_id}});
    return;
  }
  // Let go only once the target runs: a detach that overtook the resume
  // would leave it paused.
  auto paused = CdpSession::attach(connection_, session_id, call_timeout_);
  if (!paused) return;
  (*paused)->call(
      "Runtime.runIfWaitingForDebugger", json::object(),
      [weak = weak_from_this(), session = *paused](CallOutcome) {
        if (auto self = weak.lock()) {
          self->root_->send("Target.detachFromTarget", {{"sessionId", session->session_id()}});
        }
      });
}

void ChromiumBrowser::on_target_gone(const std::string& target_id, const std::string& session_id) {
  std::shared_ptr<CdpSession> session;
  {
    std::lock_guard lock(mutex_);
    const auto found = tabs_.find(target_id);
    if (found == tabs_.end()) return;
    session = found->second.session.lock();
    if (!session_id.empty() && (!session || session->session_id() != session_id)) return;
    tabs_.erase(found);
  }
  // Later operations on the tab find no page, as with a closed browser.
  if (session) session->detach(no_browser_host());
}

}  // namespace tavolen::app::chromium
