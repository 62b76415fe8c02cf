#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "app/browser/pane_host.h"
#include "app/chromium/chromium_host.h"
#include "app/chromium/offscreen_browser.h"

namespace tavolen::app::chromium::live_test {

// The desktop's panes without a window (as in a program without GTK): no
// windowed tab can be built, while agents' groups get real off-screen
// browsers of the host's Chromium, which, as for the desktop's panes, is
// started on a need when it is not running.
class OffscreenOnlyPanes final : public browser::PaneHost {
 public:
  explicit OffscreenOnlyPanes(ChromiumHost& host) : host_(host) {}

  bool is_cef_initialized() const override {
    host_.ensure_started();
    return host_.is_started();
  }
  std::uint64_t live_pane_count() const override { return 0; }
  std::shared_ptr<browser::BrowserEngine> pane_engine(std::uint64_t) const override {
    return nullptr;
  }
  std::expected<void, base::Error> create_windowed_engine(std::uint64_t, const std::string&,
                                                          browser::PaneRect,
                                                          browser::PaneCallbacks) override {
    return std::unexpected(base::Error::internal("no main window"));
  }
  std::shared_ptr<browser::BrowserEngine> create_offscreen_engine(
      const std::string& url, int width, int height, browser::FrameSink frames,
      browser::RequestGuard guard) override {
    host_.ensure_started();
    auto chromium = host_.browser();
    if (!chromium) return nullptr;
    return chromium::create_offscreen_engine(*chromium, url, width, height, std::move(frames),
                                             kOffscreenBuildTimeout, std::move(guard));
  }
  void resize_pane(std::uint64_t, browser::PaneRect) override {}
  void reframe_pane(std::uint64_t, browser::PaneRect) override {}
  void set_pane_hidden(std::uint64_t, bool) override {}
  void destroy_pane(std::uint64_t) override {}
  void close_engine_on_main(std::shared_ptr<browser::BrowserEngine> engine) override {
    engine->close();
  }

 private:
  ChromiumHost& host_;
};

}  // namespace tavolen::app::chromium::live_test
