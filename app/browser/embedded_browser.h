#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/browser/agent_egress.h"
#include "app/browser/browser_engine.h"
#include "app/browser/browser_state.h"
#include "app/browser/pane_host.h"
#include "app/browser/pane_trace.h"
#include "app/host/desktop_host.h"
#include "app/host/shell_events.h"
#include "base/environment.h"
#include "base/error.h"

namespace tavolen::app::browser {

// The interface events of the pane: the tab snapshot, and the frames of an
// off-screen browser {"group", "data", "width", "height"}.
inline constexpr std::string_view kBrowserEvent = shell_events::kBrowserTabs;
inline constexpr std::string_view kBrowserFrameEvent = shell_events::kBrowserFrame;
// What opening a tab answers while Chromium has not started (or the desktop
// installed no panes).
inline constexpr std::string_view kChromiumUnavailable = "Chromium is not available yet";
inline base::Error chromium_unavailable() {
  return base::Error::internal(std::string(kChromiumUnavailable));
}
// The page a new tab opens when none is asked for.
inline constexpr std::string_view kDefaultPage = "https://duckduckgo.com/";

struct BrowserOptions {
  std::string default_page = std::string(kDefaultPage);
  // Runs work off the calling thread without waiting for it: a popup's tab
  // is opened so, since the popup is reported on the main thread and opening
  // waits for it. By default a new detached thread.
  std::function<void(std::function<void()>)> detach;
  base::EnvLookup env = base::process_env;  // for the pane trace
  // Where an agent's navigation may not go.
  AgentEgressCheck agent_egress = agent_egress_guard();
};

// The tab model of the browser pane: one per process, shared by the
// interface commands, the agents' browser actions, the panes' callbacks
// and the exit sequence. Its state is behind one lock, which may be held
// while the pane registry's lock is taken (in active_engine_for), never the
// other way round. Nothing waits for the main thread while holding it.
class EmbeddedBrowser : public std::enable_shared_from_this<EmbeddedBrowser> {
 public:
  // `events` carries the interface events; the panes are installed later.
  static std::shared_ptr<EmbeddedBrowser> create(std::shared_ptr<DesktopHost> events,
                                                 BrowserOptions options = {});

  // The state under its lock, for as long as the object lives.
  class Locked {
   public:
    BrowserState* operator->() const { return state_; }
    BrowserState& operator*() const { return *state_; }

   private:
    friend class EmbeddedBrowser;
    Locked(std::mutex& mutex, BrowserState& state) : lock_(mutex), state_(&state) {}
    std::unique_lock<std::mutex> lock_;
    BrowserState* state_;
  };
  Locked lock();

  // Installs the desktop's panes (once Chromium can be started); until then
  // no tab can be opened.
  void install_pane_host(std::shared_ptr<PaneHost> panes);
  std::shared_ptr<PaneHost> pane_host() const;
  // The pane operations on the installed host, skipped while no pane exists.
  PaneWork pane_work() const { return PaneWork(pane_host()); }
  const PaneTrace& trace() const { return trace_; }
  const std::string& default_page() const { return options_.default_page; }
  const AgentEgressCheck& agent_egress() const { return options_.agent_egress; }
  // The user approved an agent's navigation of `group` to a refused
  // address: the group's pages may reach its host and port from now on.
  void approve_destination(const std::string& group, const AbsoluteUrl& url) {
    approved_destinations_->approve(group, url);
  }
  // What every request of an agent group's browser passes: the agents'
  // address guard, with the destinations the user approved for the group.
  RequestGuard request_guard(std::string group) const {
    return agent_request_guard(options_.agent_egress, approved_destinations_, std::move(group));
  }

  // The engine of a group's active tab: for the visible group (the default)
  // its windowed browser, for another group its off-screen engine; or null.
  std::shared_ptr<BrowserEngine> active_engine_for(std::optional<std::string_view> group);

  // Opens `url` as a new tab of `group`, made that group's active tab.
  // Blocks until the main thread has built the browser: never call it there.
  // Fails with "Chromium is not available yet" (Internal), "bad url: " and
  // the url (InvalidParams), or the panes' own error; only the last uses up
  // a tab id.
  std::expected<void, base::Error> open_tab(const std::string& url, const std::string& group);
  // Builds the tab's browser at the pane's rectangle. Blocks like open_tab.
  std::expected<void, base::Error> install_windowed_engine(std::uint64_t tab_id,
                                                           const std::string& url);
  // Rebuilds a discarded tab of the visible group; succeeds at once when
  // there is nothing to do or another caller is rebuilding it.
  std::expected<void, base::Error> rebuild_if_discarded(std::uint64_t tab_id);

  // Sends the snapshot as "tavolen://browser"; the caller holds the lock, so
  // snapshots arrive in the order of the changes.
  void emit(const BrowserState& locked);
  // Sends one off-screen frame of `group` as "tavolen://browser-frame".
  void emit_frame(const std::string& group, const ScreencastFrame& frame);
  // The frame callback of a group's off-screen engine.
  FrameSink frame_sink(std::string group);

  // The windowed browsers' reports (on the main thread).
  void on_tab_title(std::uint64_t tab_id, std::string title);
  void on_tab_address(std::uint64_t tab_id, std::string url);
  void on_tab_loading(std::uint64_t tab_id, bool loading);
  void on_tab_load_error(std::uint64_t tab_id, std::string code);
  // A windowed browser's cancelled popup: opens its address as a new tab of
  // the user's group, off the calling thread. Only web addresses (http and
  // https) open; any other gives the warning as for a failed open.
  void open_popup_tab(std::string url);

  // Closes every off-screen engine and empties the map (at exit, on the
  // main thread, after the windowed panes are gone).
  void release_chromium_engines();

 private:
  EmbeddedBrowser(std::shared_ptr<DesktopHost> events, BrowserOptions options);
  PaneCallbacks callbacks_for(std::uint64_t tab_id);
  void report_popup_failure(const std::string& url, const std::string& error) const;

  std::shared_ptr<DesktopHost> events_;
  BrowserOptions options_;
  PaneTrace trace_;
  std::atomic<std::uint64_t> next_tab_id_{0};
  mutable std::mutex host_mutex_;  // a leaf: held only to copy the pointer
  std::shared_ptr<PaneHost> panes_;
  std::mutex mutex_;  // the state lock
  BrowserState state_;
  const std::shared_ptr<ApprovedDestinations> approved_destinations_ =
      std::make_shared<ApprovedDestinations>();
};

}  // namespace tavolen::app::browser
