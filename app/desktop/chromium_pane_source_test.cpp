/*
 * Drives a ChromiumPaneSource over a real session and connection whose other end is a fake peer. A
 * test calls the source, then reads with next() the messages the peer received and compares them
 * in order, so a surplus or misplaced message fails the following expectation. Frames go the other
 * way: the peer raises an event and the test waits for the pane's callback.
 */
#include "app/desktop/chromium_pane_source.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "app/chromium/fake_devtools_peer.h"

namespace tavolen::app::desktop {
namespace {

using json = nlohmann::json;
using chromium::testing::FakeDevToolsPeer;

// The members depend on each other in the order they are declared: the connection takes the peer's
// descriptor, the session attaches to the connection, and the source uses the session.
class ChromiumPaneSourceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Closing comes before the wait, which gives the connection five seconds to stop and fails the
    // test if it has not.
    connection_->close();
    EXPECT_TRUE(connection_->wait_stopped(std::chrono::seconds(5)));
  }

  // The next message's method and parameters.
  std::pair<std::string, json> next() {
    const auto message = peer_.next();
    if (!message) return {"(nothing)", json()};
    EXPECT_EQ((*message)["sessionId"], "T1");
    return {(*message)["method"].get<std::string>(), message->value("params", json())};
  }

  FakeDevToolsPeer peer_;
  std::shared_ptr<chromium::DevToolsConnection> connection_ =
      chromium::DevToolsConnection::open(peer_.take_their_fd());
  std::shared_ptr<chromium::CdpSession> session_ = *chromium::CdpSession::attach(connection_, "T1");
  // No screenshot stands in for a late first frame while a test reads the
  // messages one by one.
  ChromiumPaneSource source_{session_, std::chrono::hours(1)};
};

TEST_F(ChromiumPaneSourceTest, APaneSizesThePageAndRestartsItsScreencastFromStopped) {
  // The callback does not run on the test's thread, so the frames are guarded by the mutex and
  // announced through the condition variable.
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<panes::EncodedFrame> frames;
  auto on_frame = [&](panes::EncodedFrame frame) {
    std::lock_guard lock(mutex);
    frames.push_back(std::move(frame));
    arrived.notify_all();
  };
  // A pane of 480x320 CSS pixels at scale 2 asks for frames of up to 960x640. The page size must
  // be sent before the screencast starts.
  source_.start_screencast({480, 320, 2.0, 960, 640, 80}, on_frame);
  EXPECT_EQ(next(),
            (std::pair<std::string, json>{
                "Emulation.setDeviceMetricsOverride",
                {{"width", 480}, {"height", 320}, {"deviceScaleFactor", 2.0}, {"mobile", false}}}));
  EXPECT_EQ(next().first, "Page.enable");
  EXPECT_EQ(next(), (std::pair<std::string, json>{"Page.startScreencast",
                                                  {{"format", "jpeg"},
                                                   {"quality", 80},
                                                   {"maxWidth", 960},
                                                   {"maxHeight", 640},
                                                   {"everyNthFrame", 1}}}));
  // A frame reaches the pane as it came, and the session acknowledges it.
  peer_.event("Page.screencastFrame",
              {{"data", "/9j/AA"},
               {"sessionId", 4},
               {"metadata", {{"deviceWidth", 960}, {"deviceHeight", 640}}}},
              "T1");
  {
    std::unique_lock lock(mutex);
    // The predicate also covers a frame that arrived before the wait began, when its notification
    // would already be gone.
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(5), [&] { return !frames.empty(); }));
    EXPECT_EQ(frames[0].data_base64, "/9j/AA");
    EXPECT_EQ(frames[0].width, 960);
    EXPECT_EQ(frames[0].height, 640);
  }
  EXPECT_EQ(next(), (std::pair<std::string, json>{"Page.screencastFrameAck", {{"sessionId", 4}}}));
  source_.acknowledge_frame(4);  // already acknowledged: nothing more is sent

  // The pane grew: the running screencast stops before the new size and limits.
  source_.start_screencast({900, 700, 1.0, 900, 700, 80}, on_frame);
  // This also shows that acknowledge_frame sent nothing: a second acknowledgement would have been
  // read here instead.
  EXPECT_EQ(next().first, "Page.stopScreencast");
  EXPECT_EQ(next().second["height"], 700);
  EXPECT_EQ(next().first, "Page.enable");
  // Carries the grown pane's limit, not the 640 of the first start.
  EXPECT_EQ(next().second["maxHeight"], 700);
  source_.stop_screencast();
  EXPECT_EQ(next().first, "Page.stopScreencast");
  // Started after a stop, nothing is stopped first.
  source_.start_screencast({900, 700, 1.0, 900, 700, 80}, on_frame);
  // stop_screencast cleared the source's flag, so the first message is the page size and not
  // another "Page.stopScreencast".
  EXPECT_EQ(next().first, "Emulation.setDeviceMetricsOverride");
}

TEST_F(ChromiumPaneSourceTest, ThePanesInputGoesToThePageAsDevToolsInput) {
  const panes::PaneMouseEvent press{panes::MouseAction::Pressed, 12, 34, panes::MouseButton::Left,
                                    1};
  source_.mouse(press);
  // The expected parameters come from the same conversion the source uses, so this checks the
  // method and that the event is passed on whole, not the shape of the parameters.
  EXPECT_EQ(next(), (std::pair<std::string, json>{"Input.dispatchMouseEvent",
                                                  panes::cdp_mouse_params(press)}));
  panes::PaneKeyEvent key;
  key.action = panes::KeyAction::RawKeyDown;
  key.key = "a";
  key.code = "KeyA";
  key.windows_key_code = 65;
  source_.key(key);
  EXPECT_EQ(next(),
            (std::pair<std::string, json>{"Input.dispatchKeyEvent", panes::cdp_key_params(key)}));
  source_.commit_text({"é"});
  // Here the parameters are written out, and the non-ASCII letter has to arrive unchanged.
  EXPECT_EQ(next(), (std::pair<std::string, json>{"Input.insertText", {{"text", "é"}}}));
}

}  // namespace
}  // namespace tavolen::app::desktop
