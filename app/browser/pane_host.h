#pragma once

// What the tab model needs of the windowed panes: the browsers of the
// visible group's tabs, each painted into a view over the interface's pane.
// The desktop layer implements it over its widgets and Chromium and
// installs it with EmbeddedBrowser::install_pane_host; tests record the
// calls instead.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "app/browser/browser_engine.h"

namespace tavolen::app::browser {

// The pane's rectangle in the interface's coordinates: CSS pixels from the
// top-left corner of the main window's web view.
struct PaneRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  friend bool operator==(const PaneRect&, const PaneRect&) = default;
};

// What a windowed browser reports about its tab. Called on the main thread,
// never while the pane registry's lock is held (the tab model takes its own
// lock in them, and it takes the registry's lock under its own).
struct PaneCallbacks {
  std::function<void(std::string title)> title;  // empty when the page has none
  std::function<void(std::string url)> address;  // the main frame's address
  std::function<void(std::string url)> popup;    // a cancelled popup's address
  std::function<void(bool loading)> loading;     // the main frame started or stopped loading
  // The last load's failure code (such as "net::ERR_CONNECTION_REFUSED"),
  // empty once a page is shown again.
  std::function<void(std::string code)> load_error;
};

class PaneHost {
 public:
  virtual ~PaneHost() = default;

  // Whether Chromium has been started; until then no tab can be opened.
  virtual bool is_cef_initialized() const = 0;

  // The number of panes in the registry. While it is 0 the tab model queues
  // no pane work at all.
  virtual std::uint64_t live_pane_count() const = 0;

  // The engine of the pane registered under `tab_id`, taken under the
  // registry's lock (the caller may hold the tab model's lock), or null.
  virtual std::shared_ptr<BrowserEngine> pane_engine(std::uint64_t tab_id) const = 0;

  // Builds the tab's browser loading `url` in a hidden pane at `rect` and
  // registers it, with its engine, under `tab_id` (replacing any pane that
  // id had). Blocks the calling thread until the main thread has built it,
  // so it is never called on the main thread; the tab model never holds its
  // lock here. Fails with an error whose text is "no main window", the
  // window's own error, the browser's creation failure, or
  // "chromium: pane build timed out (main thread not pumping)".
  virtual std::expected<void, base::Error> create_windowed_engine(std::uint64_t tab_id,
                                                                  const std::string& url,
                                                                  PaneRect rect,
                                                                  PaneCallbacks callbacks) = 0;

  // Builds an off-screen browser loading `url`, laid out at width by height
  // CSS pixels (scale 1), with the keyboard focus and a running screencast
  // whose frames go to `frames`. Every request of its pages, `url` first,
  // goes out only when `guard` lets it. Blocks the calling thread (never
  // the main thread) for at most the build time-out; null when it failed or
  // came too late (a late one is closed again).
  virtual std::shared_ptr<BrowserEngine> create_offscreen_engine(const std::string& url, int width,
                                                                 int height, FrameSink frames,
                                                                 RequestGuard guard) = 0;

  // The pane operations below are queued onto the main thread and return at
  // once; an id without a pane is ignored there.

  // Places the pane at `rect` and shows it.
  virtual void resize_pane(std::uint64_t tab_id, PaneRect rect) = 0;
  // Moves the pane to `rect` if it is shown; a hidden pane is left alone.
  virtual void reframe_pane(std::uint64_t tab_id, PaneRect rect) = 0;
  // Hides or shows the pane without telling its browser.
  virtual void set_pane_hidden(std::uint64_t tab_id, bool hidden) = 0;
  // Removes the pane from the registry and closes its browser.
  virtual void destroy_pane(std::uint64_t tab_id) = 0;
  // Closes the engine (an off-screen one) on the main thread and drops it.
  virtual void close_engine_on_main(std::shared_ptr<BrowserEngine> engine) = 0;
};

}  // namespace tavolen::app::browser
