#include "app/desktop/chromium_pane_host.h"

#include <future>
#include <utility>

#include "app/browser/embedded_browser.h"
#include "app/chromium/chromium_engine.h"
#include "app/chromium/offscreen_browser.h"
#include "app/desktop/chromium_pane_source.h"
#include "base/try.h"

namespace tavolen::app::desktop {

namespace {

// A report of the tab, moved from Chromium's reader thread onto the main
// thread, as the tab model expects it.
std::function<void(const std::string&)> on_main(
    const std::function<void(std::function<void()>)>& post,
    std::function<void(std::string)> report) {
  if (!report) return nullptr;
  return [post, report = std::move(report)](const std::string& value) {
    post([report, value] { report(value); });
  };
}

chromium::TabCallbacks tab_callbacks(const std::function<void(std::function<void()>)>& post,
                                     browser::PaneCallbacks callbacks) {
  chromium::TabCallbacks tab;
  tab.on_title = on_main(post, std::move(callbacks.title));
  tab.on_url = on_main(post, std::move(callbacks.address));
  tab.on_popup = on_main(post, std::move(callbacks.popup));
  tab.on_load_error = on_main(post, std::move(callbacks.load_error));
  if (callbacks.loading) {
    tab.on_loading = [post, report = std::move(callbacks.loading)](bool loading) {
      post([report, loading] { report(loading); });
    };
  }
  return tab;
}

}  // namespace

ChromiumPaneHost::ChromiumPaneHost(std::shared_ptr<chromium::ChromiumHost> chromium,
                                   std::shared_ptr<panes::PaneRegistry> registry,
                                   std::function<void(std::function<void()>)> post_to_main,
                                   std::chrono::milliseconds tab_timeout)
    : chromium_(std::move(chromium)),
      registry_(std::move(registry)),
      post_to_main_(std::move(post_to_main)),
      tab_timeout_(tab_timeout) {}

// The tab model asks before it opens a tab: the first time starts Chromium.
bool ChromiumPaneHost::is_cef_initialized() const {
  ensure_chromium();
  return chromium_->is_started();
}

// Chromium's death signal follows the thread that started it, so it starts
// on the main thread, which lasts as long as the application; a caller on
// another thread waits for that (the tab model asks without its lock).
void ChromiumPaneHost::ensure_chromium() const {
  if (chromium_->is_started()) return;
  const auto& main = registry_->main_thread();
  if (main.is_current()) return chromium_->ensure_started();
  auto started = std::make_shared<std::promise<void>>();
  auto done = started->get_future();
  main.post([chromium = chromium_, started] {
    chromium->ensure_started();
    started->set_value();
  });
  done.wait_for(tab_timeout_);
}

std::uint64_t ChromiumPaneHost::live_pane_count() const { return registry_->live_pane_count(); }

std::shared_ptr<browser::BrowserEngine> ChromiumPaneHost::pane_engine(std::uint64_t tab_id) const {
  return registry_->pane_engine(tab_id);
}

std::expected<void, base::Error> ChromiumPaneHost::create_windowed_engine(
    std::uint64_t tab_id, const std::string& url, browser::PaneRect rect,
    browser::PaneCallbacks callbacks) {
  auto make = [this, rect, callbacks = std::move(callbacks)](
                  std::uint64_t,
                  const std::string& tab_url) -> std::expected<panes::WindowedEngine, base::Error> {
    auto chromium = chromium_->browser();
    if (!chromium) return std::unexpected(browser::chromium_unavailable());
    chromium::TabOptions options;
    // Laid out at the pane's size until the pane, once shown, sets its own.
    options.width = static_cast<int>(rect.width);
    options.height = static_cast<int>(rect.height);
    options.callbacks = tab_callbacks(post_to_main_, callbacks);
    auto engine = TRY(chromium->create_tab_blocking(tab_url, std::move(options), tab_timeout_));
    auto source = std::make_shared<ChromiumPaneSource>(engine->session());
    return panes::WindowedEngine{std::move(engine), std::move(source)};
  };
  return registry_->create_windowed_engine(tab_id, url, rect, make);
}

std::shared_ptr<browser::BrowserEngine> ChromiumPaneHost::create_offscreen_engine(
    const std::string& url, int width, int height, browser::FrameSink frames,
    browser::RequestGuard guard) {
  ensure_chromium();  // an agent's browser action may be the first need
  auto chromium = chromium_->browser();
  if (!chromium) return nullptr;
  return chromium::create_offscreen_engine(*chromium, url, width, height, std::move(frames),
                                           tab_timeout_, std::move(guard));
}

void ChromiumPaneHost::resize_pane(std::uint64_t tab_id, browser::PaneRect rect) {
  registry_->resize_pane(tab_id, rect);
}

void ChromiumPaneHost::reframe_pane(std::uint64_t tab_id, browser::PaneRect rect) {
  registry_->reframe_pane(tab_id, rect);
}

void ChromiumPaneHost::set_pane_hidden(std::uint64_t tab_id, bool hidden) {
  registry_->set_pane_hidden(tab_id, hidden);
}

void ChromiumPaneHost::destroy_pane(std::uint64_t tab_id) { registry_->destroy_pane(tab_id); }

void ChromiumPaneHost::close_engine_on_main(std::shared_ptr<browser::BrowserEngine> engine) {
  registry_->close_engine_on_main(std::move(engine));
}

}  // namespace tavolen::app::desktop
