#pragma once

// The engine of one tab over its DevTools session: navigation, scripts,
// screenshots and trusted input as DevTools calls. Nothing waits on the
// page; answers arrive on the connection's reader thread, exactly once per
// command.
//
// Beyond the engine's operations it hands out its session, through which
// the pane that shows the tab runs the screencast, sets the page's size and
// forwards the user's mouse and keys.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/browser/browser_engine.h"
#include "app/chromium/cdp_input.h"
#include "app/chromium/cdp_session.h"
#include "app/chromium/navigation_gate.h"
#include "app/chromium/screenshot_bound.h"
#include "base/error.h"

namespace tavolen::app::chromium {

// What an operation on a closed tab or browser fails with (Internal).
inline constexpr std::string_view kNoBrowserHost = "chromium: no browser host";
inline base::Error no_browser_host() { return base::Error::internal(std::string(kNoBrowserHost)); }

class ChromiumBrowser;

class ChromiumEngine : public browser::BrowserEngine {
 public:
  ChromiumEngine(std::shared_ptr<ChromiumBrowser> browser, std::shared_ptr<CdpSession> session,
                 std::string target_id, CommandKey command = CommandKey::AsControl);

  // "Page.navigate"; a failed load is a diagnostic event only. Scripts with
  // an answer and screenshots sent before Chromium answers it wait for it,
  // so that they read the new page.
  std::expected<void, base::Error> navigate(const std::string& url) override;
  // "Runtime.evaluate", its result ignored.
  std::expected<void, base::Error> eval(const std::string& script) override;
  // "Runtime.evaluate" {returnByValue, awaitPromise}.
  void eval_reply(browser::ReplyTarget reply, const std::string& script) override;
  // "Page.captureScreenshot" {"format": "png"}.
  void screenshot(browser::ReplyTarget reply) override;
  // Input events in order; the answer comes once the last was delivered.
  void os_input(browser::ReplyTarget reply, browser::OsInput input, double x, double y) override;
  void os_draw(browser::ReplyTarget reply, std::vector<browser::DrawPoint> points,
               std::uint8_t button) override;
  // "Target.closeTarget"; later operations answer "chromium: no browser host".
  void close() override;
  // The tab's session has ended: closed, or Chromium died (its pipe is
  // closed, whether or not the session has heard it yet).
  bool gone() const override { return session_->detached() || session_->connection_closed(); }

  // "Emulation.setDeviceMetricsOverride": the page is laid out at width by
  // height CSS pixels. Until Chromium answers, the page still has its
  // window's size, so scripts with an answer and screenshots wait for it as
  // for a navigation.
  void set_view_size(int width, int height, double scale);

  // Runs `work` once every navigation and size change sent so far has its
  // answer (at once when none is under way), on the thread that answered.
  void after_navigation(std::function<void()> work) {
    navigation_->after_navigation(std::move(work));
  }

  // The view was made smaller than asked (an agent's huge view): its
  // screenshots say so. Set before the engine is handed out.
  void set_asked_view_size(ViewSize asked) { asked_view_size_ = asked; }

  const std::shared_ptr<CdpSession>& session() const { return session_; }
  const std::string& target_id() const { return target_id_; }

 private:
  void dispatch_input(const std::vector<HostInputEvent>& events, nlohmann::json result,
                      browser::ReplyTarget reply);

  const std::shared_ptr<ChromiumBrowser> browser_;
  const std::shared_ptr<CdpSession> session_;
  const std::string target_id_;
  const CommandKey command_;
  const std::shared_ptr<NavigationGate> navigation_ = std::make_shared<NavigationGate>();
  std::optional<ViewSize> asked_view_size_;
};

}  // namespace tavolen::app::chromium
