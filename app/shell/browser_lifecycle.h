#pragma once

// In what order the embedded browser ends. (It starts on its own, when a
// tab first needs it: see DesktopApp::prepare_chromium.) At exit its pane
// views go first, then the agents' off-screen engines, then the browser
// itself.

#include <atomic>
#include <functional>

namespace tavolen::app {

// What the browser code gives the application to run. Every hook runs on
// the main thread; an absent hook is skipped.
struct BrowserHooks {
  std::function<void()> remove_panes;     // exit, first: the tabs' views
  std::function<void()> release_engines;  // exit, second: the off-screen engines
  std::function<void()> shut_down;        // exit, last: the browser process
};

class BrowserLifecycle {
 public:
  // Before the event loop runs.
  void set_hooks(BrowserHooks hooks) { hooks_ = std::move(hooks); }

  // The exit sequence; runs once however often it is asked for.
  void run_exit();

 private:
  BrowserHooks hooks_;
  std::atomic<bool> exited_{false};
};

}  // namespace tavolen::app
