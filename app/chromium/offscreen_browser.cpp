#include "app/chromium/offscreen_browser.h"

#include "app/chromium/diagnostics.h"
#include "app/chromium/screenshot_bound.h"

namespace tavolen::app::chromium {

std::shared_ptr<ChromiumEngine> create_offscreen_engine(ChromiumBrowser& browser,
                                                        const std::string& url, int width,
                                                        int height, browser::FrameSink frames,
                                                        std::chrono::milliseconds timeout,
                                                        browser::RequestGuard guard) {
  // Nobody sees this view but through frames and screenshots, both scaled
  // down: a huge one is laid out no larger than the bound.
  const ViewSize asked{width, height};
  const ViewSize view = bounded_view_size(asked);
  TabOptions options;
  options.width = view.width;
  options.height = view.height;
  options.scale = 1.0;
  // An agent's page: no one is there to answer its dialogs.
  options.dismiss_dialogs = true;
  // The agent's next action may navigate at once: no first navigation of
  // our own races it, and no one watches this tab's loading.
  options.report_first_load = false;
  options.request_guard = std::move(guard);
  // No title, address or popup callback: nothing of this tab reaches the
  // tab model.
  options.callbacks.on_console = [](const std::string& text) {
    diagnostic(DiagnosticLevel::Debug, std::string(kOffscreenConsolePrefix) + text);
  };
  auto engine = browser.create_tab_blocking(url, std::move(options), timeout);
  // The caller words the failure for its own answer.
  if (!engine) return nullptr;
  if (view != asked) (*engine)->set_asked_view_size(asked);
  const auto& session = (*engine)->session();
  // Chromium gives the keyboard focus to one window at a time; a hidden
  // group's page must keep it, or the keys typed after a click land nowhere.
  session->send("Emulation.setFocusEmulationEnabled", {{"enabled", true}});
  session->start_screencast(ScreencastOptions{}, std::move(frames));
  return std::move(*engine);
}

}  // namespace tavolen::app::chromium
