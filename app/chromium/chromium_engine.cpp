/*
 * Turns a tab's operations into DevTools calls on one CdpSession. Navigation and size changes mark
 * navigation_ as started before their call goes out and as finished in its answer; eval_reply and
 * screenshot queue their work behind that gate, while eval and input go straight to the session.
 * Both kinds of input become a list of events for dispatch_input, which folds the outcomes into
 * one reply. The callbacks hold the gate, session or browser through pointers of their own and not
 * the engine itself, so an answer may still arrive once the engine is gone.
 */
#include "app/chromium/chromium_engine.h"

#include <mutex>
#include <optional>

#include "app/chromium/chromium_browser.h"
#include "app/chromium/diagnostics.h"
#include "app/chromium/screenshot_bound.h"

namespace tavolen::app::chromium {

using nlohmann::json;

namespace {

// The load error Chromium gave for a navigation, as the pane reports it.
void report_navigation(const std::string& url, const CallOutcome& outcome) {
  // Chromium accepts Page.navigate even when the load fails: the call succeeds and its result
  // carries errorText. A call that itself failed has no such text and ends here.
  if (!outcome || !outcome->success || !outcome->result.is_object()) return;
  const auto error = outcome->result.find("errorText");
  if (error == outcome->result.end() || !error->is_string() || error->empty()) return;
  const auto text = error->get<std::string>();
  // Also given when another navigation replaces this one or the load turns into a download, so it
  // does not merit a warning.
  if (text == "net::ERR_ABORTED") {
    diagnostic(DiagnosticLevel::Debug, "chromium windowed load aborted: " + url);
  } else {
    diagnostic(DiagnosticLevel::Warning,
               "chromium windowed load error (main=true) code=" + text + " url=" + url);
  }
}

// The view's size first, so that a huge view is captured scaled down.
void capture_screenshot(const std::shared_ptr<CdpSession>& session, browser::ReplyTarget reply) {
  // The callback holds the session weakly, so a pending call does not keep it alive; if it has
  // gone by then, the reply still gets its answer.
  session->call("Page.getLayoutMetrics", json::object(),
                [weak = std::weak_ptr<CdpSession>(session),
                 reply = std::move(reply)](CallOutcome metrics) mutable {
                  const auto alive = weak.lock();
                  if (!alive) return reply(std::unexpected(no_browser_host()));
                  auto plan = plan_screenshot(metrics);
                  // Copied, because plan itself moves into the callback below, which needs it for
                  // the scaling note.
                  auto params = plan.params;
                  alive->call_for(CallKind::Screenshot, "Page.captureScreenshot", std::move(params),
                                  [plan = std::move(plan),
                                   reply = std::move(reply)](browser::CommandAnswer answer) {
                                    reply(with_scaling_note(std::move(answer), plan));
                                  });
                });
}

}  // namespace

ChromiumEngine::ChromiumEngine(std::shared_ptr<ChromiumBrowser> browser,
                               std::shared_ptr<CdpSession> session, std::string target_id,
                               CommandKey command)
    : browser_(std::move(browser)),
      session_(std::move(session)),
      target_id_(std::move(target_id)),
      command_(command) {}

std::expected<void, base::Error> ChromiumEngine::navigate(const std::string& url) {
  pane_trace("cdp navigate target=" + target_id_ + " url=" + url);
  // Before the call: the answer comes on another thread, and finished() must not overtake
  // started().
  navigation_->started();
  browser_->navigation_started(target_id_);
  session_->call("Page.navigate", {{"url", url}},
                 [url, navigation = navigation_, target_id = target_id_,
                  browser = std::weak_ptr<ChromiumBrowser>(browser_)](CallOutcome outcome) {
                   pane_trace("cdp navigate answered url=" + url +
                              (outcome ? "" : " error=" + outcome.error().own_text()));
                   report_navigation(url, outcome);
                   if (auto alive = browser.lock())
                     alive->navigation_answered(target_id, url, outcome);
                   // Last, so that the work held by the gate runs after the browser has recorded
                   // the answer. It runs for a failed navigation too, or the waiting scripts would
                   // never start.
                   navigation->finished();
                 });
  return {};
}

void ChromiumEngine::set_view_size(int width, int height, double scale) {
  navigation_->started();
  // The outcome is ignored: a refused size change must open the gate as well.
  session_->set_metrics(width, height, scale,
                        [gate = navigation_](const CallOutcome&) { gate->finished(); });
}

std::expected<void, base::Error> ChromiumEngine::eval(const std::string& script) {
  session_->send("Runtime.evaluate", {{"expression", script}});
  return {};
}

void ChromiumEngine::eval_reply(browser::ReplyTarget reply, const std::string& script) {
  navigation_->after_navigation([session = session_, script, reply = std::move(reply)]() mutable {
    session->call_for(CallKind::Eval, "Runtime.evaluate",
                      {{"expression", script}, {"returnByValue", true}, {"awaitPromise", true}},
                      std::move(reply));
  });
}

void ChromiumEngine::screenshot(browser::ReplyTarget reply) {
  // The wrapper is outermost: an answer first gets the note for the capture's own plan, then the
  // one for the size that was asked.
  if (asked_view_size_) {
    reply = [asked = *asked_view_size_, reply = std::move(reply)](browser::CommandAnswer answer) {
      reply(with_scaling_note(std::move(answer), asked));
    };
  }
  navigation_->after_navigation([session = session_, reply = std::move(reply)]() mutable {
    capture_screenshot(session, std::move(reply));
  });
}

void ChromiumEngine::os_input(browser::ReplyTarget reply, browser::OsInput input, double x,
                              double y) {
  // Input that cannot be turned into events is answered with its error before anything is sent.
  auto events = os_input_events(input, x, y);
  if (!events) {
    reply(std::unexpected(events.error()));
    return;
  }
  dispatch_input(*events, os_input_result(input), std::move(reply));
}

void ChromiumEngine::os_draw(browser::ReplyTarget reply, std::vector<browser::DrawPoint> points,
                             std::uint8_t button) {
  dispatch_input(draw_events(points, button), draw_result(points.size()), std::move(reply));
}

void ChromiumEngine::dispatch_input(const std::vector<HostInputEvent>& events, json result,
                                    browser::ReplyTarget reply) {
  if (session_->detached()) {
    reply(std::unexpected(no_browser_host()));
    return;
  }
  // Without events no outcome would ever arrive to trigger the reply, so it is given here.
  if (events.empty()) {
    reply(std::move(result));
    return;
  }
  // The events go out in order on the one session; the answer waits for the
  // last of them, so it is sent after the page received them all.
  struct Progress {
    std::mutex mutex;
    std::size_t remaining;
    std::optional<base::Error> error;
    json result;
    browser::ReplyTarget reply;
  };
  auto progress = std::make_shared<Progress>();
  // The full count is set before the first call. Counting up while sending could reach zero early,
  // as answers may arrive during the loop.
  progress->remaining = events.size();
  progress->result = std::move(result);
  progress->reply = std::move(reply);
  for (const auto& event : events) {
    auto message = cdp_input_message(event, command_);
    session_->call(message.method, std::move(message.params), [progress](CallOutcome outcome) {
      browser::ReplyTarget reply;
      std::optional<base::Error> error;
      {
        std::lock_guard lock(progress->mutex);
        // The first error to arrive is kept. With three events, if the second is refused and the
        // third times out, the reply carries the refusal.
        if (!progress->error) {
          if (!outcome) {
            // A timeout keeps its own text; any other failure of the call itself is reported as a
            // missing host.
            progress->error =
                outcome.error().own_text() == kCallTimedOut ? outcome.error() : no_browser_host();
          } else if (!outcome->success) {
            progress->error = cdp_error(outcome->result);
          }
        }
        // For three events the count goes 2, 1, 0, and only the outcome that brings it to 0 goes
        // on to reply.
        if (--progress->remaining != 0) return;
        // Moved out under the lock but called after it, so the receiver's code does not run with
        // the mutex held.
        reply = std::move(progress->reply);
        error = progress->error;
      }
      if (error) {
        reply(std::unexpected(std::move(*error)));
      } else {
        reply(std::move(progress->result));
      }
    });
  }
}

void ChromiumEngine::close() {
  pane_trace("cdp close target=" + target_id_);
  // Closing goes through the browser by target id, not over the tab's own session, which is
  // detached right after.
  browser_->close_target(target_id_);
  session_->detach(no_browser_host());
}

}  // namespace tavolen::app::chromium
