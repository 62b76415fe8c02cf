/*
 * Carries the DevTools calls, events and page screencast of one session over a shared connection.
 * A call waits in pending_ under its id until its handler is taken out once, by the answer or by a
 * failure such as a timeout or a detach. Messages without an id are events, of which screencast
 * frames go to the frame sink. One mutex guards the pending calls and another the handlers and
 * screencast state; callbacks run with neither held, so they may call back in. A generation number
 * marks timers and answers of an earlier screencast start as out of date.
 */
#include "app/chromium/cdp_session.h"

#include <cmath>
#include <limits>

#include "app/chromium/diagnostics.h"

namespace tavolen::app::chromium {

using nlohmann::json;

namespace {

// A number with a fraction, such as 1.5, also gives 0; nothing is rounded.
std::int64_t integer_or_zero(const json& object, const char* name) {
  if (!object.is_object()) return 0;
  const auto found = object.find(name);
  if (found == object.end()) return 0;
  if (found->is_number_integer()) return found->get<std::int64_t>();
  return 0;
}

// A metadata size: a number, truncated; 0 when absent or not a number.
int frame_size(const json& metadata, const char* name) {
  if (!metadata.is_object()) return 0;
  const auto found = metadata.find(name);
  if (found == metadata.end() || !found->is_number()) return 0;
  const double value = found->get<double>();
  // The range is checked before the cast because converting a double that does not fit an int is
  // undefined. So 1280.7 gives 1280, and -1 gives 0.
  if (!std::isfinite(value) || value < 0 || value > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(value);
}

base::Error transport_failure(std::string_view text) {
  return base::Error::with_text(base::Error::Kind::Transport, std::string(text));
}

nlohmann::json metrics_params(int width, int height, double scale) {
  return {{"width", width}, {"height", height}, {"deviceScaleFactor", scale}, {"mobile", false}};
}

}  // namespace

std::expected<std::shared_ptr<CdpSession>, base::Error> CdpSession::attach(
    const std::shared_ptr<DevToolsConnection>& connection, std::string session_id,
    std::chrono::milliseconds call_timeout) {
  std::shared_ptr<CdpSession> session(
      new CdpSession(connection, std::move(session_id), call_timeout));
  // The route can be added only once the session exists, since messages are delivered to it. A
  // refusal is reported as a closed connection.
  if (!connection->add_route(session->session_id_, session)) {
    return std::unexpected(transport_failure(kConnectionClosed));
  }
  return session;
}

CdpSession::CdpSession(std::shared_ptr<DevToolsConnection> connection, std::string session_id,
                       std::chrono::milliseconds call_timeout)
    : connection_(std::move(connection)),
      session_id_(std::move(session_id)),
      call_timeout_(call_timeout) {}

// The session shares ownership of the connection, so it is still there to take the route back.
CdpSession::~CdpSession() { connection_->remove_route(session_id_); }

std::expected<std::string, base::Error> CdpSession::write_message(int id, const std::string& method,
                                                                  json params) const {
  json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  // An empty id stands for the connection's own root session, which DevTools addresses by leaving
  // sessionId out.
  if (!session_id_.empty()) message["sessionId"] = session_id_;
  try {
    return message.dump();
  } catch (const json::exception& error) {
    // Text that is not UTF-8 (a script, say) cannot be a JSON string.
    return std::unexpected(base::Error::invalid_params(error.what()));
  }
}

// Sends a command and reports its outcome through the handler. The handler may run before this
// returns, when the text cannot be written or the session is detached, so a caller must not hold a
// lock that the handler needs.
void CdpSession::call(const std::string& method, json params, CallHandler on_outcome) {
  const int id = next_id_.fetch_add(1);
  auto text = write_message(id, method, std::move(params));
  if (!text) {
    on_outcome(std::unexpected(
        base::Error::invalid_params("chromium: bad CDP message: " + text.error().own_text())));
    return;
  }
  {
    // The detached check and the insertion share one lock. A call therefore either sees detached_
    // and is refused, or is in the map before detach or on_closed empties it; none is left waiting
    // in between.
    std::unique_lock lock(pending_mutex_);
    if (detached_) {
      base::Error refused = *detached_;
      lock.unlock();  // the callback may call again
      on_outcome(std::unexpected(std::move(refused)));
      return;
    }
    // Stored before the message is sent, or a quick answer would find no handler and be dropped.
    pending_.emplace(id, std::move(on_outcome));
  }
  connection_->send(*text);
  // The timer holds the session weakly, so a waiting timeout does not keep it alive. If the answer
  // came first, fail_pending finds no entry and does nothing.
  connection_->after(call_timeout_, [weak = weak_from_this(), id] {
    if (auto self = weak.lock()) self->fail_pending(id, transport_failure(kCallTimedOut));
  });
}

void CdpSession::call_for(CallKind kind, const std::string& method, json params,
                          browser::ReplyTarget reply) {
  call(method, std::move(params), [kind, reply = std::move(reply)](CallOutcome outcome) {
    // An error here means that no response came. A response that itself reports an error goes on
    // to the answer functions, which turn it into an Rpc error.
    if (!outcome) {
      reply(std::unexpected(std::move(outcome.error())));
      return;
    }
    reply(kind == CallKind::Eval ? eval_answer(*outcome) : screenshot_answer(*outcome));
  });
}

// Sends without waiting for an outcome: the id is never put in pending_, so on_message ignores the
// answer, even an error.
void CdpSession::send(const std::string& method, json params) {
  if (detached()) return;
  auto text = write_message(next_id_.fetch_add(1), method, std::move(params));
  if (!text) {
    diagnostic(DiagnosticLevel::Warning,
               "chromium: bad CDP message (" + method + "): " + text.error().own_text());
    return;
  }
  connection_->send(*text);
}

void CdpSession::set_event_handler(EventHandler handler) {
  std::lock_guard lock(handlers_mutex_);
  event_handler_ = std::move(handler);
}

// Starts the screencast, replacing the sink and options of an earlier one. The parameters are kept
// so that a late first frame or a new document can restart it the same way.
void CdpSession::start_screencast(const ScreencastOptions& options, browser::FrameSink sink) {
  const json params = {{"everyNthFrame", options.every_nth_frame},
                       {"format", options.format},
                       {"maxHeight", options.max_height},
                       {"maxWidth", options.max_width},
                       {"quality", options.quality}};
  std::uint64_t generation = 0;
  {
    // The state is set before anything is sent, so the first frame already finds its sink. Raising
    // the generation makes waits armed by an earlier start give up.
    std::lock_guard lock(handlers_mutex_);
    frame_sink_ = std::move(sink);
    screencast_ = Screencast{params, options.first_frame_wait, options.blank_on_new_document};
    generation = ++screencast_generation_;
    frame_since_start_ = false;
    awaiting_restart_ = false;
  }
  pane_trace("cdp start_screencast session=" + session_id_ + " max=(" +
             std::to_string(options.max_width) + "x" + std::to_string(options.max_height) + ")");
  // Page events, among them the frameNavigated that triggers a restart, are reported once the
  // domain is enabled.
  send("Page.enable", json::object());
  send("Page.startScreencast", params);
  if (options.first_frame_wait) wait_for_first_frame(generation, *options.first_frame_wait, 1);
}

void CdpSession::wait_for_first_frame(std::uint64_t generation, std::chrono::milliseconds wait,
                                      int attempt) {
  connection_->after(wait, [weak = weak_from_this(), generation, wait, attempt] {
    if (auto self = weak.lock()) self->on_first_frame_late(generation, wait, attempt);
  });
}

void CdpSession::on_first_frame_late(std::uint64_t generation, std::chrono::milliseconds wait,
                                     int attempt) {
  json running;
  {
    std::lock_guard lock(handlers_mutex_);
    // Nothing to do if a newer start took over, a frame has arrived, or the screencast was
    // stopped.
    if (generation != screencast_generation_ || frame_since_start_ || !screencast_) return;
    running = screencast_->params;
  }
  pane_trace("cdp screencast session=" + session_id_ + " sent no frame: screenshot and restart");
  // A still page may paint nothing for the screencast to send, so a screenshot in the same format
  // and quality stands in for the first frame.
  call("Page.captureScreenshot", {{"format", running["format"]}, {"quality", running["quality"]}},
       [weak = weak_from_this(), generation, wait, attempt](CallOutcome outcome) {
         auto self = weak.lock();
         // True means settled, either delivered or no longer wanted, so just a failed screenshot
         // leads to another try.
         if (!self || self->deliver_screenshot_frame(generation, outcome)) return;
         // A tab still swapping in its page's renderer has no page to take:
         // try again, waiting twice as long each time.
         if (attempt < kFirstFrameAttempts) {
           // A first wait of 500 ms is followed by 1000, then 2000, up to kFirstFrameAttempts
           // tries. The last one still takes a screenshot but arms no further wait.
           self->wait_for_first_frame(generation, wait * 2, attempt + 1);
         }
       });
  // This restart keeps the generation, so the screenshot asked for above still counts when it
  // arrives.
  send("Page.stopScreencast", json::object());
  send("Page.startScreencast", std::move(running));
}

// Passes a screenshot to the sink as if it were a frame. Returns false only when the response
// holds no image.
bool CdpSession::deliver_screenshot_frame(std::uint64_t generation, const CallOutcome& outcome) {
  const bool answered = outcome && outcome->success && outcome->result.is_object();
  // Without an answer this is an empty iterator; the test below checks answered first and so never
  // compares it.
  const auto data = answered ? outcome->result.find("data") : json::const_iterator();
  if (!answered || data == outcome->result.end() || !data->is_string()) {
    pane_trace("cdp screencast session=" + session_id_ + " screenshot failed: " +
               (outcome ? outcome->result.dump() : outcome.error().own_text()));
    return false;
  }
  browser::FrameSink sink;
  {
    std::lock_guard lock(handlers_mutex_);
    // A frame of the screencast is newer than the screenshot.
    if (generation != screencast_generation_ || frame_since_start_) return true;
    // Set under the lock, so a second screenshot of the same generation is not delivered as well.
    frame_since_start_ = true;
    sink = frame_sink_;
  }
  // The size is the image's own; the screenshot carries no metadata.
  if (sink) sink(browser::ScreencastFrame{data->get<std::string>(), 0, 0});
  return true;
}

void CdpSession::on_frame_navigated(const json& params) {
  const json frame = params.is_object() ? params.value("frame", json()) : json();
  // A frame with a parentId is nested in the page; only a new main document restarts the
  // screencast.
  if (!frame.is_object() || frame.contains("parentId")) return;
  std::optional<Screencast> running;
  std::uint64_t generation = 0;
  browser::FrameSink blank;
  {
    std::lock_guard lock(handlers_mutex_);
    if (!screencast_) return;
    running = *screencast_;
    // Waits and answers that belong to the document left behind no longer match.
    generation = ++screencast_generation_;
    frame_since_start_ = false;
    if (running->blank_on_new_document) {
      // Frames are held back from here until the restart is answered, as they may still show the
      // old page.
      awaiting_restart_ = true;
      blank = frame_sink_;
    }
  }
  pane_trace("cdp restart_screencast session=" + session_id_ + " (new document)");
  // The page shown so far is left: nothing stands in its place until the
  // new document's first frame.
  if (blank) blank(browser::ScreencastFrame{});
  send("Page.stopScreencast", json::object());
  // Made as a call, since its answer marks where the old frames end. The outcome is not looked at:
  // a failure or timeout lifts the hold too, or frames could stay blocked for good.
  call("Page.startScreencast", running->params,
       [weak = weak_from_this(), generation](const CallOutcome&) {
         if (auto self = weak.lock()) self->on_restart_answered(generation);
       });
  // A restart can yield no frame as a first start can (the new document
  // painted before it reached Chromium): the same fallback is armed.
  if (running->first_frame_wait) wait_for_first_frame(generation, *running->first_frame_wait, 1);
}

void CdpSession::on_restart_answered(std::uint64_t generation) {
  std::lock_guard lock(handlers_mutex_);
  // After two quick navigations, the first restart's answer carries the older generation and must
  // not lift the hold of the second.
  if (generation == screencast_generation_) awaiting_restart_ = false;
}

void CdpSession::stop_screencast() {
  {
    std::lock_guard lock(handlers_mutex_);
    // A frame or screenshot still on its way finds no sink and is discarded. Clearing screencast_
    // also ends a pending first-frame wait, though the generation stays the same.
    frame_sink_ = nullptr;
    screencast_.reset();
    awaiting_restart_ = false;
  }
  pane_trace("cdp stop_screencast session=" + session_id_);
  send("Page.stopScreencast", json::object());
}

void CdpSession::set_metrics(int width, int height, double scale) {
  pane_trace("cdp set_metrics session=" + session_id_ + " size=(" + std::to_string(width) + "x" +
             std::to_string(height) + ")");
  send("Emulation.setDeviceMetricsOverride", metrics_params(width, height, scale));
}

// The form for callers that must know when the new size is applied, or that it failed; the other
// one sends and forgets.
void CdpSession::set_metrics(int width, int height, double scale, CallHandler on_applied) {
  call("Emulation.setDeviceMetricsOverride", metrics_params(width, height, scale),
       std::move(on_applied));
}

void CdpSession::insert_text(const std::string& text) {
  send("Input.insertText", {{"text", text}});
}

void CdpSession::detach(const base::Error& error) {
  {
    std::lock_guard lock(pending_mutex_);
    // The first reason is kept for later calls. It is set before fail_all, so that no new call can
    // slip in after the map is emptied.
    if (!detached_) detached_ = error;
  }
  connection_->remove_route(session_id_);
  fail_all(error);
}

bool CdpSession::detached() const {
  std::lock_guard lock(pending_mutex_);
  return detached_.has_value();
}

void CdpSession::fail_pending(int id, const base::Error& error) {
  CallHandler handler;
  {
    std::lock_guard lock(pending_mutex_);
    const auto found = pending_.find(id);
    if (found == pending_.end()) return;
    // Taking the handler out under the lock is what keeps an answer and a timeout from both
    // running it. It runs after the lock is released, as it may make another call.
    handler = std::move(found->second);
    pending_.erase(found);
  }
  handler(std::unexpected(error));
}

void CdpSession::fail_calls_before(int id, const base::Error& error) {
  std::map<int, CallHandler> failing;
  {
    std::lock_guard lock(pending_mutex_);
    // The call with this id is itself spared: with 3, 4, 5 and 7 pending, an id of 5 fails 3 and
    // 4.
    const auto end = pending_.lower_bound(id);
    failing.insert(std::make_move_iterator(pending_.begin()), std::make_move_iterator(end));
    pending_.erase(pending_.begin(), end);
  }
  for (auto& [call_id, handler] : failing) handler(std::unexpected(error));
}

void CdpSession::fail_all(const base::Error& error) {
  std::map<int, CallHandler> pending;
  {
    std::lock_guard lock(pending_mutex_);
    // After the swap, a call made by one of the handlers goes into the emptied pending_ and not
    // into the map being walked.
    pending.swap(pending_);
  }
  for (auto& [id, handler] : pending) handler(std::unexpected(error));
}

// Sorts a message into an answer, when it has an id, or an event. Screencast frames are handled
// here and do not reach the event handler; frameNavigated restarts the screencast and is then
// passed on as well.
void CdpSession::on_message(const json& message) {
  if (const auto id = message.find("id"); id != message.end()) {
    if (!id->is_number_integer()) return;
    CallHandler handler;
    {
      std::lock_guard lock(pending_mutex_);
      const auto found = pending_.find(id->get<int>());
      // A sent message, or a call already timed out: ignored.
      if (found == pending_.end()) return;
      handler = std::move(found->second);
      pending_.erase(found);
    }
    // An error response is still an outcome with a value; its success flag tells it apart.
    handler(response_of(message));
    return;
  }
  const auto method = message.find("method");
  if (method == message.end() || !method->is_string()) return;
  const auto params_found = message.find("params");
  const json params = params_found == message.end() ? json::object() : *params_found;
  if (*method == "Page.screencastFrame") {
    on_screencast_frame(params);
    return;
  }
  if (*method == "Page.frameNavigated") on_frame_navigated(params);
  EventHandler handler;
  {
    std::lock_guard lock(handlers_mutex_);
    // Copied so that it runs without the lock and may itself set another handler.
    handler = event_handler_;
  }
  if (handler) handler(method->get<std::string>(), params);
}

void CdpSession::on_screencast_frame(const json& params) {
  if (!params.is_object()) return;
  const auto data = params.find("data");
  // Without an image the frame is neither delivered nor acknowledged.
  if (data == params.end() || !data->is_string()) return;
  // This sessionId is a number that belongs to the screencast and is returned in the
  // acknowledgement; it is not session_id_.
  const std::int64_t frame_session = integer_or_zero(params, "sessionId");
  const json metadata = params.contains("metadata") ? params["metadata"] : json();
  browser::ScreencastFrame frame{data->get<std::string>(), frame_size(metadata, "deviceWidth"),
                                 frame_size(metadata, "deviceHeight")};
  browser::FrameSink sink;
  {
    std::lock_guard lock(handlers_mutex_);
    // Sent before the restart for a new document took effect: it may show
    // the page that was left. Acknowledged all the same.
    if (!awaiting_restart_) {
      sink = frame_sink_;
      // A frame held back does not count as the first one, so the fallback for a late frame stays
      // armed.
      frame_since_start_ = true;
    }
  }
  // Frames come many times a second: the line is only built when traced.
  if (pane_trace_enabled()) {
    pane_trace("cdp frame session=" + session_id_ + " size=(" + std::to_string(frame.width) + "x" +
               std::to_string(frame.height) + ")" + (sink ? "" : " (no sink)"));
  }
  if (sink) sink(frame);
  // Chromium holds further frames back until earlier ones are acknowledged, so this is sent even
  // without a sink. Coming after the sink, it also lets a slow sink set the pace.
  send("Page.screencastFrameAck", {{"sessionId", frame_session}});
}

// The connection is gone, so unlike detach this removes no route. A reason set by an earlier
// detach stays in place for later calls.
void CdpSession::on_closed() {
  {
    std::lock_guard lock(pending_mutex_);
    if (!detached_) detached_ = transport_failure(kConnectionClosed);
  }
  fail_all(transport_failure(kConnectionClosed));
}

}  // namespace tavolen::app::chromium
