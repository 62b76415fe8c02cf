#pragma once

// Holds every request of a tab until a guard has judged it. The tab's
// session intercepts its requests ("Fetch.enable" at the request stage, so
// navigations of the main frame, frames, subresources and the page's own
// fetches all pause, whoever started them, redirects included); each paused
// request is judged on a thread of the screener's own, since the guard may
// resolve a host name, and is then let go ("Fetch.continueRequest") or
// failed ("Fetch.failRequest", "BlockedByClient") so that nothing of it
// leaves the browser.

#include <memory>
#include <nlohmann/json.hpp>

#include "app/browser/browser_engine.h"
#include "app/chromium/cdp_session.h"

namespace tavolen::app::chromium {

// The warning event of a refused request, before the guard's text.
inline constexpr std::string_view kRequestRefusedPrefix = "chromium: request refused: ";

class RequestScreener {
 public:
  // Turns interception on for `session`; requests sent after this wait for
  // the guard. Call before the tab loads anything of its own.
  static std::shared_ptr<RequestScreener> start(const std::shared_ptr<CdpSession>& session,
                                                browser::RequestGuard guard);
  // Ends the thread once the request it judges, if any, is answered;
  // requests still queued stay paused (their tab is going).
  ~RequestScreener();
  RequestScreener(const RequestScreener&) = delete;
  RequestScreener& operator=(const RequestScreener&) = delete;

  // "Fetch.requestPaused" of the session: queued for the guard.
  void on_paused(const nlohmann::json& params);

 private:
  struct Queue;
  // The screener's thread: judges the queued requests in order until the
  // screener ends or the session is gone.
  static void judge(const std::shared_ptr<Queue>& queue, const std::weak_ptr<CdpSession>& session,
                    const browser::RequestGuard& guard);
  explicit RequestScreener(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}
  const std::shared_ptr<Queue> queue_;
};

}  // namespace tavolen::app::chromium
