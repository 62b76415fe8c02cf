// The off-screen browser of an agent's group against a test playing
// Chromium.

#include "app/chromium/offscreen_browser.h"

#include <gtest/gtest.h>

#include <future>

#include "app/chromium/fake_devtools_peer.h"
#include "app/chromium/title_watch.h"
#include "testing/captured_log.h"

namespace tavolen::app::chromium {
namespace {

using nlohmann::json;
using testing::FakeDevToolsPeer;
using namespace std::chrono_literals;

// Only compared as text: the peer answers in Chromium's place, so nothing loads this address.
constexpr const char* kOffscreenUrl = "http://127.0.0.1:1/agent";

// Joins a real `ChromiumBrowser` to a scripted peer. A test starts `build`, plays Chromium's side
// on its own thread and only then waits on the future, because the build blocks until the tab is
// opened or its time is up. Commands are taken from the pipe in the order they were sent, so a
// test must read past the earlier ones to reach a later one.
class OffscreenFakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    browser_ = *ChromiumBrowser::open(connection_);
    // Opening the browser sends these two commands; reading them here leaves each test to begin
    // with its own first command.
    EXPECT_EQ(peer_.expect_next()["method"], "Target.setDiscoverTargets");
    EXPECT_EQ(peer_.expect_next()["method"], "Target.setAutoAttach");
  }
  void TearDown() override {
    connection_->close();
    EXPECT_TRUE(connection_->wait_stopped(5s));
  }

  // Builds the browser on another thread, as a worker would.
  std::future<std::shared_ptr<ChromiumEngine>> build(browser::FrameSink frames,
                                                     std::chrono::milliseconds timeout = 5s) {
    // A future from `std::async` waits for its task when destroyed, so the captured `this` is
    // still valid if a test leaves early.
    return std::async(std::launch::async, [this, frames = std::move(frames), timeout] {
      return create_offscreen_engine(*browser_, kOffscreenUrl, 640, 480, frames, timeout);
    });
  }

  // The next message's method and parameters, checked to be the tab's.
  std::pair<std::string, json> next_on(const std::string& session) {
    const auto message = peer_.next();
    if (!message) return {"(nothing)", json()};
    EXPECT_EQ(message->value("sessionId", ""), session) << message->dump();
    return {(*message)["method"].get<std::string>(), message->value("params", json())};
  }

  // Plays Chromium opening the tab up to its title watch.
  void play_open(const std::string& target, const std::string& session) {
    // Creating and attaching are answered because each later step needs the id from the answer
    // before: the target's to attach, the session's to address the tab. The four commands after
    // them are only read and checked for order.
    const auto create = peer_.expect_next();
    EXPECT_EQ(create["method"], "Target.createTarget");
    EXPECT_EQ(create["params"],
              (json{{"url", kOffscreenUrl}, {"newWindow", true}, {"width", 640}, {"height", 480}}));
    peer_.answer(create, {{"targetId", target}});
    const auto attach = peer_.expect_next();
    EXPECT_EQ(attach["method"], "Target.attachToTarget");
    peer_.answer(attach, {{"sessionId", session}});
    EXPECT_EQ(next_on(session).first, "Page.enable");
    EXPECT_EQ(next_on(session).first, "Runtime.enable");
    EXPECT_EQ(next_on(session).first, "Runtime.addBinding");
    EXPECT_EQ(next_on(session).first, "Page.addScriptToEvaluateOnNewDocument");
  }

  FakeDevToolsPeer peer_;
  // Declared after `peer_`, since members are initialised in declaration order and this one takes
  // its descriptor from the peer.
  std::shared_ptr<DevToolsConnection> connection_ = DevToolsConnection::open(peer_.take_their_fd());
  std::shared_ptr<ChromiumBrowser> browser_;
};

TEST_F(OffscreenFakeTest, PageKeepsFocusAtItsSizeAndFeedsTheSinkWithTheHostScreencast) {
  // A promise can be set only once, so this sink is good for a single frame, and the test sends
  // just one.
  std::promise<browser::ScreencastFrame> first;
  auto built = build([&](const browser::ScreencastFrame& frame) { first.set_value(frame); });
  play_open("T1", "S1");
  EXPECT_EQ(next_on("S1"),
            (std::pair<std::string, json>{
                "Emulation.setDeviceMetricsOverride",
                {{"width", 640}, {"height", 480}, {"deviceScaleFactor", 1.0}, {"mobile", false}}}));
  // An agent's page: a dialog it opened before its events were on is dismissed.
  EXPECT_EQ(next_on("S1"),
            (std::pair<std::string, json>{"Page.handleJavaScriptDialog", {{"accept", false}}}));
  auto engine = built.get();
  ASSERT_TRUE(engine);
  EXPECT_EQ(engine->target_id(), "T1");
  EXPECT_EQ(next_on("S1"), (std::pair<std::string, json>{"Emulation.setFocusEmulationEnabled",
                                                         {{"enabled", true}}}));
  // Starting the screencast enables the page events once more, although opening the tab did so
  // already.
  EXPECT_EQ(next_on("S1").first, "Page.enable");
  // The frame bounds are the screencast's defaults and do not follow the tab's 640 by 480.
  EXPECT_EQ(next_on("S1"), (std::pair<std::string, json>{"Page.startScreencast",
                                                         {{"everyNthFrame", 1},
                                                          {"format", "jpeg"},
                                                          {"maxHeight", 800},
                                                          {"maxWidth", 1280},
                                                          {"quality", 55}}}));
  // The "sessionId" of 7 inside the event numbers the frame for its acknowledgement; it is
  // unrelated to the tab's session "S1".
  peer_.event("Page.screencastFrame",
              {{"data", "/9j/AAAA"},
               {"sessionId", 7},
               {"metadata", {{"deviceWidth", 640}, {"deviceHeight", 480}}}},
              "S1");
  auto frame = first.get_future();
  // The bounded wait turns a lost frame into a failure instead of a hang.
  ASSERT_EQ(frame.wait_for(5s), std::future_status::ready);
  const auto got = frame.get();
  EXPECT_EQ(got.data_base64, "/9j/AAAA");
  EXPECT_EQ(got.width, 640);
  EXPECT_EQ(got.height, 480);
  EXPECT_EQ(next_on("S1"),
            (std::pair<std::string, json>{"Page.screencastFrameAck", {{"sessionId", 7}}}));
}

TEST_F(OffscreenFakeTest, EachConsoleMessageIsOneDebugEvent) {
  tavolen::testing::CapturedLog log;
  auto built = build([](const browser::ScreencastFrame&) {});
  play_open("T1", "S1");
  auto engine = built.get();
  ASSERT_TRUE(engine);
  // The title watch shares the tab's events; its report is no console message.
  peer_.event("Runtime.bindingCalled", {{"name", kTitleBinding}, {"payload", "New title"}}, "S1");
  // The two arguments, the string "ready" and the number 3, become one line joined by a space.
  peer_.event("Runtime.consoleAPICalled",
              {{"type", "log"},
               {"args", json::array({{{"type", "string"}, {"value", "ready"}},
                                     {{"type", "number"}, {"value", 3}, {"description", "3"}}})}},
              "S1");
  // A call's answer, after the events on the pipe, shows they were read.
  std::promise<browser::CommandAnswer> answer;
  engine->eval_reply([&](browser::CommandAnswer a) { answer.set_value(std::move(a)); }, "1");
  // The commands left over from building the tab come first on the pipe, so the loop reads past
  // them until the evaluation appears.
  for (;;) {
    const auto message = peer_.next();
    if (!message) FAIL() << "no message was sent";
    // Readings wait for the page's size to be applied.
    if ((*message)["method"] == "Emulation.setDeviceMetricsOverride") {
      peer_.answer(*message, json::object());
    }
    // The expression is compared too, so that another script evaluated in the tab is not mistaken
    // for this call.
    if ((*message)["method"] == "Runtime.evaluate" &&
        (*message)["params"].value("expression", "") == "1") {
      peer_.answer(*message, {{"result", {{"value", 1}}}});
      break;
    }
  }
  ASSERT_TRUE(answer.get_future().get().has_value());
  // Comparing the whole log also proves that the title report left no line.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"debug chromium osr console: ready 3"}));
}

TEST_F(OffscreenFakeTest, RefusedTabGivesNoEngine) {
  auto built = build([](const browser::ScreencastFrame&) {});
  // The refusal answers the very first command, so there is no target to attach to or close.
  peer_.answer_error(peer_.expect_next(), {{"message", "Failed to open a new tab"}});
  EXPECT_EQ(built.get(), nullptr);
}

TEST_F(OffscreenFakeTest, LateTabGivesNoEngineAndIsClosedWhenItArrives) {
  auto built = build([](const browser::ScreencastFrame&) {}, 20ms);
  // The peer answers nothing before this returns, so the 20 ms run out however fast the machine
  // is.
  EXPECT_EQ(built.get(), nullptr);
  // The create command is still waiting on the pipe, so the opening can be played after the caller
  // has given up.
  play_open("LATE", "SL");
  // Size and dialog commands belong to opening the tab and are sent even for a late one; the focus
  // and screencast commands come only after a successful build.
  EXPECT_EQ(next_on("SL").first, "Emulation.setDeviceMetricsOverride");
  EXPECT_EQ(next_on("SL").first, "Page.handleJavaScriptDialog");
  // Closed straight away: no focus, no screencast.
  const auto close = peer_.expect_next();
  EXPECT_EQ(close["method"], "Target.closeTarget");
  EXPECT_EQ(close["params"], (json{{"targetId", "LATE"}}));
}

}  // namespace
}  // namespace tavolen::app::chromium
