// A DevTools session against a test playing Chromium's end of the pipe.

#include "app/chromium/cdp_session.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

#include "app/chromium/fake_devtools_peer.h"
#include "testing/captured_log.h"

namespace tavolen::app::chromium {
namespace {

using nlohmann::json;
using testing::FakeDevToolsPeer;

// Collects what a callback hears, for the test thread to wait on.
template <class T>
class Inbox {
 public:
  void put(T value) {
    std::lock_guard lock(mutex_);
    values_.push_back(std::move(value));
    changed_.notify_all();
  }
  std::optional<T> take(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return !values_.empty(); })) return std::nullopt;
    T value = std::move(values_.front());
    values_.erase(values_.begin());
    return value;
  }
  // The next value, which the test needs: when none comes the test fails
  // and this is a value made empty.
  T expect() {
    auto value = take();
    if (!value) {
      ADD_FAILURE() << "nothing arrived";
      return T{};
    }
    return std::move(*value);
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return values_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<T> values_;
};

class CdpSessionTest : public ::testing::Test {
 protected:
  std::shared_ptr<CdpSession> attach(const std::string& id,
                                     std::chrono::milliseconds timeout = kDefaultCallTimeout) {
    return *CdpSession::attach(connection_, id, timeout);
  }
  browser::ReplyTarget reply_into(Inbox<browser::CommandAnswer>& inbox) {
    return [&inbox](browser::CommandAnswer answer) { inbox.put(std::move(answer)); };
  }
  // Starts a screencast that blanks the pane on a new document, and takes
  // its first start through the first-frame fallback (screenshot, stop,
  // start), whose screenshot "/9j/OLD" is the first frame shown.
  void start_blanking_screencast(CdpSession& tab, Inbox<browser::ScreencastFrame>& frames) {
    ScreencastOptions options;
    options.first_frame_wait = std::chrono::milliseconds(1);
    options.blank_on_new_document = true;
    tab.start_screencast(options, [&](const browser::ScreencastFrame& f) { frames.put(f); });
    json first_shot;
    for (const char* method : {"Page.enable", "Page.startScreencast", "Page.captureScreenshot",
                               "Page.stopScreencast", "Page.startScreencast"}) {
      const auto message = peer_.expect_next();
      ASSERT_EQ(message["method"], method);
      if (message["method"] == "Page.captureScreenshot") first_shot = message;
    }
    peer_.answer(first_shot, {{"data", "/9j/OLD"}});
    EXPECT_EQ(frames.expect().data_base64, "/9j/OLD");
  }
  void TearDown() override {
    connection_->close();
    EXPECT_TRUE(connection_->wait_stopped(std::chrono::seconds(5)));
  }

  FakeDevToolsPeer peer_;
  std::shared_ptr<DevToolsConnection> connection_ = DevToolsConnection::open(peer_.take_their_fd());
};

TEST_F(CdpSessionTest, IdsCountFromOnePerSessionAndCarryTheSessionId) {
  auto tab = attach("S1");
  auto browser = attach("");
  tab->send("Page.enable", json::object());
  tab->send("Page.startScreencast", json::object());
  browser->send("Target.setDiscoverTargets", {{"discover", true}});
  Inbox<CallOutcome> outcomes;
  tab->call("Runtime.evaluate", {{"expression", "1"}},
            [&](CallOutcome outcome) { outcomes.put(std::move(outcome)); });

  const auto first = peer_.next();
  if (!first) FAIL() << "no message was sent";
  // Members in ascending order, as written on the wire.
  EXPECT_EQ(first->dump(), R"({"id":1,"method":"Page.enable","params":{},"sessionId":"S1"})");
  EXPECT_EQ(peer_.expect_next()["id"], 2);
  const auto root = peer_.expect_next();
  EXPECT_EQ(root["id"], 1);
  EXPECT_FALSE(root.contains("sessionId"));
  const auto call = peer_.expect_next();
  EXPECT_EQ(call["id"], 3);
  peer_.answer(call, {{"result", {{"type", "number"}, {"value", 1}}}});
  const auto outcome = outcomes.take();
  if (!outcome || !outcome->has_value()) FAIL() << "the call was not answered";
  EXPECT_TRUE((*outcome)->success);
}

TEST_F(CdpSessionTest, EvalAndScreenshotAnswersComeFromTheResponses) {
  auto tab = attach("S1");
  Inbox<browser::CommandAnswer> answers;
  tab->call_for(CallKind::Eval, "Runtime.evaluate", {{"expression", "x"}}, reply_into(answers));
  tab->call_for(CallKind::Eval, "Runtime.evaluate", {{"expression", "y"}}, reply_into(answers));
  tab->call_for(CallKind::Screenshot, "Page.captureScreenshot", {{"format", "png"}},
                reply_into(answers));
  const auto eval1 = peer_.expect_next();
  const auto eval2 = peer_.expect_next();
  const auto shot = peer_.expect_next();
  // Answered out of order: each reaches its own call.
  peer_.answer(eval2, {{"exceptionDetails", {{"text", "Uncaught"}}}});
  peer_.answer_error(shot, {{"code", -32000}, {"message", "Unable to capture screenshot"}});
  peer_.answer(eval1, {{"result", {{"type", "undefined"}}}});
  EXPECT_EQ(answers.expect().error().own_text(), "Uncaught");
  EXPECT_EQ(answers.expect().error().own_text(), "Unable to capture screenshot");
  const auto value = answers.take();
  if (!value || !value->has_value()) FAIL() << "the eval was not answered";
  EXPECT_EQ(**value, json(nullptr));
}

TEST_F(CdpSessionTest, UnansweredCallTimesOutAndTheLateResultIsIgnored) {
  auto tab = attach("S1", std::chrono::milliseconds(50));
  Inbox<browser::CommandAnswer> answers;
  tab->call_for(CallKind::Eval, "Runtime.evaluate", {{"expression", "x"}}, reply_into(answers));
  const auto call = peer_.expect_next();
  EXPECT_EQ(answers.expect().error().own_text(), "chromium: DevTools request timed out");
  peer_.answer(call, {{"result", {{"value", 1}}}});
  // The late result finds nothing: the next answer is the next call's.
  tab->call_for(CallKind::Eval, "Runtime.evaluate", {{"expression", "y"}}, reply_into(answers));
  peer_.answer(peer_.expect_next(), {{"result", {{"value", 2}}}});
  EXPECT_EQ(*answers.expect(), 2);
  EXPECT_EQ(answers.size(), 0u);
}

TEST_F(CdpSessionTest, MalformedMessageIsReportedAndTheConnectionGoesOn) {
  tavolen::testing::CapturedLog log;
  auto tab = attach("S1");
  Inbox<browser::CommandAnswer> answers;
  tab->call_for(CallKind::Eval, "Runtime.evaluate", {{"expression", "x"}}, reply_into(answers));
  const auto call = peer_.expect_next();
  peer_.write_raw(std::string("{\"id\": 1, \"result\": ", 20) + std::string(1, '\0'));
  peer_.write_raw(std::string("[1,2]") + std::string(1, '\0'));
  peer_.answer(call, {{"result", {{"value", "fine"}}}});
  EXPECT_EQ(*answers.expect(), "fine");
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("warning chromium: malformed DevTools message: ")) << lines[0];
  EXPECT_EQ(lines[1], "warning chromium: malformed DevTools message: not an object");
}

TEST(CdpSessionCap, OversizedMessageEndsTheConnectionAndFailsPendingCalls) {
  FakeDevToolsPeer peer;
  auto connection = DevToolsConnection::open(peer.take_their_fd(), 1024);
  auto tab = *CdpSession::attach(connection, "S1");
  std::promise<browser::CommandAnswer> answered;
  tab->call_for(CallKind::Eval, "Runtime.evaluate", {{"expression", "x"}},
                [&](browser::CommandAnswer answer) { answered.set_value(std::move(answer)); });
  ASSERT_TRUE(peer.next());
  peer.write_raw(std::string(4096, ' '));  // never terminated, over the cap
  auto future = answered.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(future.get().error().own_text(), "chromium: DevTools connection closed");
  EXPECT_TRUE(connection->wait_stopped(std::chrono::seconds(5)));
  // Later calls fail at once.
  std::optional<CallOutcome> later;
  tab->call("Page.enable", json::object(), [&](CallOutcome outcome) { later = outcome; });
  if (!later) FAIL() << "later has no value";
  EXPECT_EQ(later->error().own_text(), "chromium: DevTools connection closed");
}

TEST_F(CdpSessionTest, HangUpFailsPendingCalls) {
  auto tab = attach("S1");
  Inbox<browser::CommandAnswer> answers;
  tab->call_for(CallKind::Screenshot, "Page.captureScreenshot", json::object(),
                reply_into(answers));
  ASSERT_TRUE(peer_.next());
  peer_.hang_up();
  EXPECT_EQ(answers.expect().error().own_text(), "chromium: DevTools connection closed");
}

TEST_F(CdpSessionTest, ScreencastFramesAreDeliveredAndAcknowledged) {
  auto tab = attach("S1");
  Inbox<browser::ScreencastFrame> frames;
  ScreencastOptions options;
  options.quality = 80;
  options.max_width = 2000;
  options.max_height = 1000;
  tab->start_screencast(options, [&](const browser::ScreencastFrame& f) { frames.put(f); });
  EXPECT_EQ(peer_.expect_next()["method"], "Page.enable");
  const auto start = peer_.expect_next();
  EXPECT_EQ(start["method"], "Page.startScreencast");
  EXPECT_EQ(start["params"], (json{{"everyNthFrame", 1},
                                   {"format", "jpeg"},
                                   {"maxHeight", 1000},
                                   {"maxWidth", 2000},
                                   {"quality", 80}}));
  // Not data: neither delivered nor acknowledged.
  peer_.event("Page.screencastFrame", {{"sessionId", 5}}, "S1");
  peer_.event("Page.screencastFrame",
              {{"data", "/9j/AA"},
               {"sessionId", 7},
               {"metadata", {{"deviceWidth", 640.9}, {"deviceHeight", 480}}}},
              "S1");
  // No metadata: 0 by 0; a session id that is not an integer is answered 0.
  peer_.event("Page.screencastFrame", {{"data", "/9j/BB"}, {"sessionId", "x"}}, "S1");
  peer_.event("Page.screencastFrame", {{"data", "/9j/CC"}, {"sessionId", -3}}, "S1");
  const auto first = frames.take();
  if (!first) FAIL() << "no frame arrived";
  EXPECT_EQ(first->data_base64, "/9j/AA");
  EXPECT_EQ(first->width, 640);
  EXPECT_EQ(first->height, 480);
  const auto second = frames.expect();
  EXPECT_EQ(second.width, 0);
  EXPECT_EQ(second.height, 0);
  frames.take();
  for (const std::int64_t session : {7, 0, -3}) {
    const auto ack = peer_.expect_next();
    EXPECT_EQ(ack["method"], "Page.screencastFrameAck");
    EXPECT_EQ(ack["params"], (json{{"sessionId", session}}));
    EXPECT_EQ(ack["sessionId"], "S1");
  }
  tab->stop_screencast();
  EXPECT_EQ(peer_.expect_next()["method"], "Page.stopScreencast");
  // Acknowledged still, though no sink takes it now.
  peer_.event("Page.screencastFrame", {{"data", "/9j/DD"}, {"sessionId", 9}}, "S1");
  EXPECT_EQ(peer_.expect_next()["params"]["sessionId"], 9);
  EXPECT_EQ(frames.size(), 0u);
}

// A screencast started while the page's navigation is under way gets no
// frame from the document that then commits (Chromium swaps the page's
// renderer): each new main document restarts it with its limits, until it
// is stopped. A child frame's document or a navigation within the page
// leaves it alone.
TEST_F(CdpSessionTest, AScreencastIsRestartedForEachNewMainDocument) {
  auto tab = attach("S1");
  ScreencastOptions options;
  options.max_width = 800;
  options.max_height = 600;
  tab->start_screencast(options, [](const browser::ScreencastFrame&) {});
  EXPECT_EQ(peer_.expect_next()["method"], "Page.enable");
  const json started = peer_.expect_next()["params"];

  peer_.event("Page.frameNavigated", {{"frame", {{"id", "F2"}, {"parentId", "T"}, {"url", "u"}}}},
              "S1");
  peer_.event("Page.navigatedWithinDocument", {{"frameId", "T"}, {"url", "u#a"}}, "S1");
  peer_.event("Page.frameNavigated", {{"frame", {{"id", "T"}, {"url", "u"}}}}, "S1");
  const auto stop = peer_.expect_next();
  EXPECT_EQ(stop["method"], "Page.stopScreencast");
  EXPECT_EQ(stop["sessionId"], "S1");
  const auto restart = peer_.expect_next();
  EXPECT_EQ(restart["method"], "Page.startScreencast");
  EXPECT_EQ(restart["params"], started);

  tab->stop_screencast();
  EXPECT_EQ(peer_.expect_next()["method"], "Page.stopScreencast");
  peer_.event("Page.frameNavigated", {{"frame", {{"id", "T"}, {"url", "v"}}}}, "S1");
  EXPECT_FALSE(peer_.next(std::chrono::milliseconds(50))) << "stopped: nothing restarts";
}

// A new main document restarts the screencast as its first start did,
// first-frame wait included: a restart can yield no frame (the page painted
// before it reached Chromium), and the pane would keep the page it left.
// For a pane, the left page is blanked at once, and frames that were sent
// before the restart was answered (possibly of that page) are not shown.
TEST_F(CdpSessionTest, ANewDocumentBlanksThePaneAndItsRestartHasTheFirstFrameFallback) {
  auto tab = attach("S1");
  Inbox<browser::ScreencastFrame> frames;
  ASSERT_NO_FATAL_FAILURE(start_blanking_screencast(*tab, frames));

  peer_.event("Page.frameNavigated", {{"frame", {{"id", "T"}, {"url", "v"}}}}, "S1");
  // Sent before Chromium took the restart: acknowledged, never shown.
  peer_.event("Page.screencastFrame", {{"data", "/9j/STALE"}, {"sessionId", 3}}, "S1");
  std::optional<json> restart;
  std::optional<json> shot;
  bool acknowledged = false;
  while (!restart || !shot || !acknowledged) {
    const auto message = peer_.next();
    if (!message) FAIL() << "the restart, its screenshot or the acknowledgement is missing";
    const std::string method = (*message)["method"];
    // The first start is the restart, whose answer the session waits for.
    // When the fallback runs before the stale frame arrives, its own start
    // (not waited on) comes too, and may come before the acknowledgement.
    if (method == "Page.startScreencast" && !restart) restart = *message;
    if (method == "Page.captureScreenshot") shot = *message;
    if (method == "Page.screencastFrameAck") acknowledged = (*message)["params"]["sessionId"] == 3;
  }
  peer_.answer(*shot, {{"data", "/9j/SHOT"}});
  peer_.answer(*restart, json::object());
  peer_.event("Page.screencastFrame", {{"data", "/9j/NEW"}, {"sessionId", 4}}, "S1");
  std::vector<std::string> shown;
  for (int i = 0; i < 3; ++i) shown.push_back(frames.expect().data_base64);
  EXPECT_EQ(shown, (std::vector<std::string>{"", "/9j/SHOT", "/9j/NEW"}));
  EXPECT_FALSE(frames.take(std::chrono::milliseconds(50))) << "nothing more, the stale frame least";
}

// The restart's first-frame fallback may run before a frame of the left page
// arrives: its own stop and start (not waited on) then go out while the
// restart for the new document is unanswered. That frame is still dropped,
// and once Chromium has answered the restart, its next frame is shown.
TEST_F(CdpSessionTest, AFallbackRunBeforeTheRestartIsAnsweredKeepsTheLeftPageHidden) {
  auto tab = attach("S1");
  Inbox<browser::ScreencastFrame> frames;
  ASSERT_NO_FATAL_FAILURE(start_blanking_screencast(*tab, frames));

  peer_.event("Page.frameNavigated", {{"frame", {{"id", "T"}, {"url", "v"}}}}, "S1");
  // No frame comes within the wait: the restart, then the fallback's
  // screenshot and its own restart, all before the left page's frame.
  std::vector<json> sent;
  for (const char* method :
       {"Page.stopScreencast", "Page.startScreencast", "Page.captureScreenshot",
        "Page.stopScreencast", "Page.startScreencast"}) {
    sent.push_back(peer_.expect_next());
    ASSERT_EQ(sent.back()["method"], method);
  }
  peer_.event("Page.screencastFrame", {{"data", "/9j/STALE"}, {"sessionId", 3}}, "S1");
  const auto ack = peer_.expect_next();
  EXPECT_EQ(ack["method"], "Page.screencastFrameAck");
  EXPECT_EQ(ack["params"]["sessionId"], 3);
  // Chromium answers in the order it was sent: the restart, the screenshot,
  // the fallback's restart; then the new document's frame.
  peer_.answer(sent[1], json::object());
  peer_.answer(sent[2], {{"data", "/9j/SHOT"}});
  peer_.answer(sent[4], json::object());
  peer_.event("Page.screencastFrame", {{"data", "/9j/NEW"}, {"sessionId", 4}}, "S1");
  std::vector<std::string> shown;
  for (int i = 0; i < 3; ++i) shown.push_back(frames.expect().data_base64);
  EXPECT_EQ(shown, (std::vector<std::string>{"", "/9j/SHOT", "/9j/NEW"}));
  // The stale frame was handled before its acknowledgement was sent.
  EXPECT_EQ(frames.size(), 0u) << "the stale frame was shown";
}

// Chromium sends a screencast frame only when the page changes: a page
// painted before the screencast started would stay unseen. A screencast
// with no frame after its first-frame wait is given a screenshot of the
// page and started again.
TEST_F(CdpSessionTest, AScreencastWithoutAFirstFrameIsPaintedFromAScreenshot) {
  auto tab = attach("S1");
  Inbox<browser::ScreencastFrame> frames;
  ScreencastOptions options;
  options.quality = 70;
  options.first_frame_wait = std::chrono::milliseconds(1);
  tab->start_screencast(options, [&](const browser::ScreencastFrame& f) { frames.put(f); });
  EXPECT_EQ(peer_.expect_next()["method"], "Page.enable");
  const json started = peer_.expect_next()["params"];

  const auto shot = peer_.expect_next();
  EXPECT_EQ(shot["method"], "Page.captureScreenshot");
  EXPECT_EQ(shot["params"], (json{{"format", "jpeg"}, {"quality", 70}}));
  EXPECT_EQ(peer_.expect_next()["method"], "Page.stopScreencast");
  const auto restart = peer_.expect_next();
  EXPECT_EQ(restart["method"], "Page.startScreencast");
  EXPECT_EQ(restart["params"], started);

  peer_.answer(shot, {{"data", "/9j/SHOT"}});
  const auto frame = frames.take();
  if (!frame) FAIL() << "no frame arrived";
  EXPECT_EQ(frame->data_base64, "/9j/SHOT");
  // Nothing to acknowledge: the screenshot is not a screencast frame.
  peer_.event("Page.screencastFrame", {{"data", "/9j/NEXT"}, {"sessionId", 2}}, "S1");
  EXPECT_EQ(frames.expect().data_base64, "/9j/NEXT");
  EXPECT_EQ(peer_.expect_next()["method"], "Page.screencastFrameAck");
}

// A tab that is still swapping in its page's renderer takes no screenshot:
// the screenshot and the restart are tried again after a longer wait.
TEST_F(CdpSessionTest, AFailedFirstFrameScreenshotIsTriedAgain) {
  auto tab = attach("S1");
  Inbox<browser::ScreencastFrame> frames;
  ScreencastOptions options;
  options.first_frame_wait = std::chrono::milliseconds(1);
  tab->start_screencast(options, [&](const browser::ScreencastFrame& f) { frames.put(f); });
  std::vector<std::string> methods;
  std::vector<json> shots;
  while (shots.size() < 2) {
    const auto message = peer_.next();
    if (!message) FAIL() << "no message was sent";
    methods.push_back((*message)["method"]);
    if (methods.back() == "Page.captureScreenshot") {
      shots.push_back(*message);
      if (shots.size() == 1) {
        peer_.answer_error(*message,
                           {{"code", -32000}, {"message", "Not attached to an active page"}});
      }
    }
  }
  EXPECT_EQ(methods, (std::vector<std::string>{"Page.enable", "Page.startScreencast",
                                               "Page.captureScreenshot", "Page.stopScreencast",
                                               "Page.startScreencast", "Page.captureScreenshot"}));
  peer_.answer(shots[1], {{"data", "/9j/LATE"}});
  EXPECT_EQ(frames.expect().data_base64, "/9j/LATE");
}

TEST_F(CdpSessionTest, AScreenshotAnsweredAfterAScreencastFrameIsDropped) {
  auto tab = attach("S1");
  Inbox<browser::ScreencastFrame> frames;
  ScreencastOptions options;
  options.first_frame_wait = std::chrono::milliseconds(1);
  tab->start_screencast(options, [&](const browser::ScreencastFrame& f) { frames.put(f); });
  for (const char* method : {"Page.enable", "Page.startScreencast"}) {
    EXPECT_EQ(peer_.expect_next()["method"], method);
  }
  const auto shot = peer_.expect_next();
  ASSERT_EQ(shot["method"], "Page.captureScreenshot");
  // The restarted screencast paints first: the older screenshot is dropped.
  peer_.event("Page.screencastFrame", {{"data", "/9j/CAST"}, {"sessionId", 1}}, "S1");
  peer_.answer(shot, {{"data", "/9j/SHOT"}});
  peer_.event("Page.screencastFrame", {{"data", "/9j/LAST"}, {"sessionId", 2}}, "S1");
  EXPECT_EQ(frames.expect().data_base64, "/9j/CAST");
  EXPECT_EQ(frames.expect().data_base64, "/9j/LAST");

  // A screencast stopped before its wait ends asks for no screenshot.
  // Started and stopped in one task of the reader thread, which also runs
  // the wait's timer: that cannot run in between, however slow the test
  // thread. The probe is sent from a timer due no sooner and armed later,
  // which runs after the wait's, so a screenshot asked for would come first.
  // The timers keep the session alive: the test may end while they still run.
  connection_->after(std::chrono::milliseconds(0), [this, tab, options, &frames] {
    tab->start_screencast(options, [&frames](const browser::ScreencastFrame& f) { frames.put(f); });
    tab->stop_screencast();
    connection_->after(*options.first_frame_wait, [tab] {
      tab->call("Runtime.evaluate", {{"expression", "1"}}, [](CallOutcome) {});
    });
  });
  for (;;) {
    const auto message = peer_.next();
    if (!message) FAIL() << "no message was sent";
    ASSERT_NE((*message)["method"], "Page.captureScreenshot");
    if ((*message)["method"] == "Runtime.evaluate") break;
  }
}

TEST_F(CdpSessionTest, EventsReachTheHandlerOfTheirSessionOnly) {
  auto one = attach("S1");
  auto two = attach("S2");
  Inbox<std::string> heard;
  one->set_event_handler([&](const std::string& m, const json&) { heard.put("one " + m); });
  two->set_event_handler([&](const std::string& m, const json&) { heard.put("two " + m); });
  peer_.event("Page.windowOpen", {{"url", "http://127.0.0.1/"}}, "S2");
  peer_.event("Page.loadEventFired", json::object(), "S1");
  peer_.event("Page.loadEventFired", json::object(), "S3");
  EXPECT_EQ(heard.expect(), "two Page.windowOpen");
  EXPECT_EQ(heard.expect(), "one Page.loadEventFired");
  EXPECT_FALSE(heard.take(std::chrono::milliseconds(50)));
}

TEST_F(CdpSessionTest, MetricsAndCommittedTextAreSentAsGiven) {
  auto tab = attach("S1");
  tab->set_metrics(800, 600, 2);
  tab->insert_text("\xE6\x97\xA5");
  const auto metrics = peer_.expect_next();
  EXPECT_EQ(metrics["method"], "Emulation.setDeviceMetricsOverride");
  EXPECT_EQ(metrics["params"],
            (json{{"width", 800}, {"height", 600}, {"deviceScaleFactor", 2.0}, {"mobile", false}}));
  const auto text = peer_.expect_next();
  EXPECT_EQ(text["method"], "Input.insertText");
  EXPECT_EQ(text["params"]["text"], "\xE6\x97\xA5");
}

TEST_F(CdpSessionTest, TextThatIsNotUtf8CannotBeSent) {
  tavolen::testing::CapturedLog log;
  auto tab = attach("S1");
  Inbox<browser::CommandAnswer> answers;
  tab->call_for(CallKind::Eval, "Runtime.evaluate", {{"expression", "'\xff'"}},
                reply_into(answers));
  const auto answer = answers.take();
  if (!answer || answer->has_value()) FAIL() << "the eval did not fail";
  EXPECT_TRUE(answer->error().own_text().starts_with("chromium: bad CDP message: "))
      << answer->error().to_string();
  tab->send("Runtime.evaluate", {{"expression", "'\xff'"}});
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with("warning chromium: bad CDP message (Runtime.evaluate): "))
      << log.lines()[0];
  // Each took an id all the same; the next message shows it.
  tab->send("Page.enable", json::object());
  EXPECT_EQ(peer_.expect_next()["id"], 3);
}

TEST_F(CdpSessionTest, DetachedSessionFailsPendingAndLaterCalls) {
  auto tab = attach("S1");
  Inbox<browser::CommandAnswer> answers;
  tab->call_for(CallKind::Eval, "Runtime.evaluate", json::object(), reply_into(answers));
  ASSERT_TRUE(peer_.next());
  tab->detach(base::Error::internal("chromium: no browser host"));
  EXPECT_EQ(answers.expect().error().own_text(), "chromium: no browser host");
  tab->call_for(CallKind::Eval, "Runtime.evaluate", json::object(), reply_into(answers));
  EXPECT_EQ(answers.expect().error().own_text(), "chromium: no browser host");
  // Nothing more was sent.
  EXPECT_FALSE(peer_.next(std::chrono::milliseconds(50)));
}

}  // namespace
}  // namespace tavolen::app::chromium
