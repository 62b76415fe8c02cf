#pragma once

// The windowed panes of the process: one view per tab with a live browser,
// by tab id, with the tab's engine. The tab model reads the count and the
// engines from any thread and sends the view operations, which run on the
// main thread in the order they were sent; it never waits for them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "app/browser/browser_engine.h"
#include "app/panes/pane_geometry.h"
#include "app/panes/pane_source.h"
#include "app/panes/pane_surface.h"
#include "app/panes/pane_trace.h"
#include "base/error.h"

namespace tavolen::app::panes {

// The main thread's event loop, as the registry reaches it.
struct MainThread {
  std::function<void(std::function<void()>)> post;  // queues work, returns at once
  std::function<bool()> is_current;                 // whether the caller is on it
};

// A tab's new browser: its engine and what its pane shows and sends input to.
struct WindowedEngine {
  std::shared_ptr<browser::BrowserEngine> engine;
  std::shared_ptr<PaneSource> source;
};

// Builds a tab's browser, loading `url`; may block (it runs on the worker
// that asked for the pane); an error when it cannot.
using WindowedEngineFactory = std::function<std::expected<WindowedEngine, base::Error>(
    std::uint64_t tab_id, const std::string& url)>;

inline constexpr std::chrono::milliseconds kPaneBuildTimeout{10'000};
inline constexpr std::string_view kPaneBuildTimedOut =
    "chromium: pane build timed out (main thread not pumping)";
inline base::Error pane_build_timed_out() {
  return base::Error::internal(std::string(kPaneBuildTimedOut));
}

class PaneRegistry : public std::enable_shared_from_this<PaneRegistry> {
 public:
  // The main thread the registry works on (the pane host starts Chromium there).
  const MainThread& main_thread() const { return main_; }
  PaneRegistry(MainThread main, PaneTrace trace = process_pane_trace(),
               std::chrono::milliseconds build_timeout = kPaneBuildTimeout);

  // The container the panes go into (main thread); none before the main
  // window exists.
  void set_container(std::shared_ptr<PaneContainer> container);

  // Panes in the registry; read without a lock, to skip sending view work
  // when there is no pane at all.
  std::uint64_t live_pane_count() const { return live_.load(); }

  // The engine of a tab's pane, or none (any thread).
  std::shared_ptr<browser::BrowserEngine> pane_engine(std::uint64_t tab_id) const;

  // Builds a tab's browser with `make` on the calling thread, then mounts
  // its pane, hidden, on the main thread and waits for that up to the build
  // time-out. Call from a worker, never from the main thread (whose queued
  // mount could not run while it waits). On any failure nothing stays
  // registered and a browser already built is closed.
  std::expected<void, base::Error> create_windowed_engine(std::uint64_t tab_id,
                                                          const std::string& url,
                                                          const PaneRect& rect,
                                                          const WindowedEngineFactory& make);

  // Sent to the main thread, from any thread:
  // places the pane at `rect` and shows it;
  void resize_pane(std::uint64_t tab_id, const PaneRect& rect);
  // places a shown pane at `rect` (a hidden one stays as it is);
  void reframe_pane(std::uint64_t tab_id, const PaneRect& rect);
  // hides or shows the pane;
  void set_pane_hidden(std::uint64_t tab_id, bool hidden);
  // removes the pane and closes its browser;
  void destroy_pane(std::uint64_t tab_id);
  // closes an engine and drops this reference to it.
  void close_engine_on_main(std::shared_ptr<browser::BrowserEngine> engine);

  // Main thread only:
  // adds a hidden pane for the tab's new browser (replacing, and closing,
  // one the tab had); an error (Internal) when there is no container;
  std::expected<void, base::Error> mount_pane(std::uint64_t tab_id, const std::string& url,
                                              const PaneRect& rect, WindowedEngine engine);
  // removes every pane and closes its browser (exit).
  void remove_windowed_panes();

 private:
  struct Pane {
    WindowedEngine engine;
    std::unique_ptr<PaneSurface> surface;
  };

  void on_main(std::function<void(PaneRegistry&)> work);
  PaneFrame frame_for(const PaneRect& rect) const;
  void resize_now(std::uint64_t tab_id, const PaneRect& rect);
  void reframe_now(std::uint64_t tab_id, const PaneRect& rect);
  void set_hidden_now(std::uint64_t tab_id, bool hidden);
  void destroy_now(std::uint64_t tab_id);
  static void tear_down(Pane pane);

  MainThread main_;
  PaneTrace trace_;
  std::chrono::milliseconds build_timeout_;
  std::shared_ptr<PaneContainer> container_;  // main thread only
  mutable std::mutex mutex_;                  // the registry lock
  std::unordered_map<std::uint64_t, Pane> panes_;
  std::atomic<std::uint64_t> live_{0};
};

}  // namespace tavolen::app::panes
