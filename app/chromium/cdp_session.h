#pragma once

// One flat DevTools session on the pipe: a tab's (its "sessionId") or the
// browser's own (the empty id). Every message it sends takes the next id,
// from 1 per session. Calls wait for their response, answered exactly once:
// the response, the time-out, or the end of the session or connection,
// whichever comes first. Events go to the event handler; screencast frames
// to the frame sink, each acknowledged.
//
// Everything here may be called from any thread and nothing blocks; the
// handlers run on the connection's reader thread, never under a lock of
// the session, so they may call the session again.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/browser/browser_engine.h"
#include "app/chromium/cdp_answers.h"
#include "app/chromium/cdp_input.h"
#include "app/chromium/devtools_connection.h"
#include "base/error.h"

namespace tavolen::app::chromium {

// The default time a call may take.
inline constexpr std::chrono::milliseconds kDefaultCallTimeout{30000};

// The session's own failures of a call (Transport).
inline constexpr std::string_view kCallTimedOut = "chromium: DevTools request timed out";
inline constexpr std::string_view kConnectionClosed = "chromium: DevTools connection closed";

// A call's outcome: Chromium's response, or the session's own error (time-out,
// connection or session ended, a message that cannot be written).
using CallOutcome = std::expected<CdpResponse, base::Error>;
using CallHandler = std::function<void(CallOutcome)>;

// What kind of command a call answers, and so how its response reads.
enum class CallKind { Eval, Screenshot };

// "Page.startScreencast" parameters. The defaults are the off-screen host's
// (1280 by 800 at quality 55); a pane asks for its device-pixel size.
struct ScreencastOptions {
  std::string format = "jpeg";
  int quality = 55;
  int max_width = 1280;
  int max_height = 800;
  int every_nth_frame = 1;
  // When set: a screencast that has sent no frame this long after it
  // started is given the page's present look from a screenshot, and is
  // started again. Chromium sends a frame only when the page changes, so a
  // page that finished painting before the screencast started would stay
  // unseen, and one whose document committed while it started sends none.
  // A tab whose page is not yet active takes no screenshot: then this is
  // tried again, each wait twice the last, up to kFirstFrameAttempts times.
  std::optional<std::chrono::milliseconds> first_frame_wait;
  // When set: the moment the main frame commits a new document, the sink is
  // given an empty frame (the page was left: paint nothing), and frames of
  // the screencast then running are dropped until its restart is under
  // way, so that no picture of the left page follows.
  bool blank_on_new_document = false;
};
inline constexpr int kFirstFrameAttempts = 6;

class CdpSession : public DevToolsRoute, public std::enable_shared_from_this<CdpSession> {
 public:
  using EventHandler = std::function<void(const std::string& method, const nlohmann::json& params)>;

  // A session routed on `connection` under `session_id` ("" for the
  // browser's). Fails only when the connection has ended.
  static std::expected<std::shared_ptr<CdpSession>, base::Error> attach(
      const std::shared_ptr<DevToolsConnection>& connection, std::string session_id,
      std::chrono::milliseconds call_timeout = kDefaultCallTimeout);
  ~CdpSession() override;

  const std::string& session_id() const { return session_id_; }

  // Sends a call; `on_outcome` hears its outcome exactly once.
  void call(const std::string& method, nlohmann::json params, CallHandler on_outcome);
  // A call that answers a command: its outcome read as the kind's answer.
  void call_for(CallKind kind, const std::string& method, nlohmann::json params,
                browser::ReplyTarget reply);
  // Sends without waiting for the result (it is ignored on arrival).
  void send(const std::string& method, nlohmann::json params);

  void set_event_handler(EventHandler handler);

  // "Page.enable" then "Page.startScreencast"; frames go to `sink` (which
  // replaces any earlier one) and each is acknowledged after the sink took
  // it. Frames keep coming until stop_screencast or the end of the page.
  // Each new main document restarts it, with the same first-frame wait:
  // Chromium sends a screencast started while the page navigates no frame
  // of the document that then commits, nor one of a page that painted
  // before the restart reached it.
  void start_screencast(const ScreencastOptions& options, browser::FrameSink sink);
  // "Page.stopScreencast"; the sink is dropped.
  void stop_screencast();

  // "Emulation.setDeviceMetricsOverride": the page is laid out at width by
  // height CSS pixels with `scale` device pixels per CSS pixel.
  void set_metrics(int width, int height, double scale);
  // The same, calling `on_applied` with Chromium's answer: once it has come,
  // the page reads the new size.
  void set_metrics(int width, int height, double scale, CallHandler on_applied);

  // An input method's committed text, as "Input.insertText" (the pane's
  // mouse and key events go through `send` with their DevTools params).
  void insert_text(const std::string& text);

  // The id the next message will take.
  int next_call_id() const { return next_id_.load(); }
  // Calls still waiting that were sent before the message of id `id` fail
  // with `error`.
  void fail_calls_before(int id, const base::Error& error);

  // Ends the session: pending calls and every later one fail with `error`.
  void detach(const base::Error& error);
  bool detached() const;
  // The pipe to Chromium has ended (its routes may not have heard it yet).
  bool connection_closed() const { return connection_->closed(); }

  // DevToolsRoute
  void on_message(const nlohmann::json& message) override;
  void on_closed() override;

 private:
  CdpSession(std::shared_ptr<DevToolsConnection> connection, std::string session_id,
             std::chrono::milliseconds call_timeout);
  // The message's text, or why it cannot be written.
  std::expected<std::string, base::Error> write_message(int id, const std::string& method,
                                                        nlohmann::json params) const;
  void fail_pending(int id, const base::Error& error);
  void fail_all(const base::Error& error);
  void on_screencast_frame(const nlohmann::json& params);
  // Restarts a running screencast when the main frame committed a document.
  void on_frame_navigated(const nlohmann::json& params);
  // Chromium answered the restart of screencast `generation`: its frames
  // show the new document.
  void on_restart_answered(std::uint64_t generation);
  // After `wait`, the screencast `generation` is given a screenshot and
  // restarted unless it sent a frame; `attempt` counts from 1.
  void wait_for_first_frame(std::uint64_t generation, std::chrono::milliseconds wait, int attempt);
  void on_first_frame_late(std::uint64_t generation, std::chrono::milliseconds wait, int attempt);
  // A screenshot taken for screencast `generation`, delivered as its first
  // frame unless a frame of the screencast came first. False when Chromium
  // took none.
  bool deliver_screenshot_frame(std::uint64_t generation, const CallOutcome& outcome);

  const std::shared_ptr<DevToolsConnection> connection_;
  const std::string session_id_;
  const std::chrono::milliseconds call_timeout_;
  std::atomic<int> next_id_{1};

  mutable std::mutex pending_mutex_;
  std::map<int, CallHandler> pending_;
  std::optional<base::Error> detached_;  // why, once detached

  std::mutex handlers_mutex_;
  EventHandler event_handler_;
  browser::FrameSink frame_sink_;
  // A running screencast: its parameters and how it is watched.
  struct Screencast {
    nlohmann::json params;
    std::optional<std::chrono::milliseconds> first_frame_wait;
    bool blank_on_new_document = false;
  };
  std::optional<Screencast> screencast_;     // while it runs
  std::uint64_t screencast_generation_ = 0;  // counts the starts and restarts
  bool frame_since_start_ = false;
  // A new document committed and the restart is not answered yet: frames
  // arriving meanwhile may show the page that was left.
  bool awaiting_restart_ = false;
};

}  // namespace tavolen::app::chromium
