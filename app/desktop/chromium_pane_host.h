#pragma once

// The tab model's windowed panes over the application's Chromium and the
// main window's pane registry: each tab's browser is a Chromium tab, shown
// in a pane view that paints the tab's screencast and sends it the user's
// input. The tab's title, address and popups reach the tab model on the
// main thread. An agent's hidden group gets an off-screen Chromium tab
// instead, whose screencast feeds the group's frames.

#include <chrono>
#include <memory>

#include "app/browser/pane_host.h"
#include "app/chromium/chromium_host.h"
#include "app/panes/pane_registry.h"

namespace tavolen::app::desktop {

class ChromiumPaneHost final : public browser::PaneHost {
 public:
  // `post_to_main` queues the tab's reports onto the main thread;
  // `tab_timeout` bounds building a tab, windowed or off-screen.
  ChromiumPaneHost(std::shared_ptr<chromium::ChromiumHost> chromium,
                   std::shared_ptr<panes::PaneRegistry> registry,
                   std::function<void(std::function<void()>)> post_to_main,
                   std::chrono::milliseconds tab_timeout = panes::kPaneBuildTimeout);

  bool is_cef_initialized() const override;
  std::uint64_t live_pane_count() const override;
  std::shared_ptr<browser::BrowserEngine> pane_engine(std::uint64_t tab_id) const override;
  std::expected<void, base::Error> create_windowed_engine(
      std::uint64_t tab_id, const std::string& url, browser::PaneRect rect,
      browser::PaneCallbacks callbacks) override;
  std::shared_ptr<browser::BrowserEngine> create_offscreen_engine(
      const std::string& url, int width, int height, browser::FrameSink frames,
      browser::RequestGuard guard) override;
  void resize_pane(std::uint64_t tab_id, browser::PaneRect rect) override;
  void reframe_pane(std::uint64_t tab_id, browser::PaneRect rect) override;
  void set_pane_hidden(std::uint64_t tab_id, bool hidden) override;
  void destroy_pane(std::uint64_t tab_id) override;
  void close_engine_on_main(std::shared_ptr<browser::BrowserEngine> engine) override;

 private:
  // Starts Chromium on its first need.
  void ensure_chromium() const;

  const std::shared_ptr<chromium::ChromiumHost> chromium_;
  const std::shared_ptr<panes::PaneRegistry> registry_;
  const std::function<void(std::function<void()>)> post_to_main_;
  const std::chrono::milliseconds tab_timeout_;
};

}  // namespace tavolen::app::desktop
