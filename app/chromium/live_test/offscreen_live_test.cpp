// The off-screen browser of an agent's group in headless Chromium, against
// fixture pages on 127.0.0.1 (inside the loopback-only namespace of this
// program), seen through the tab model as the application uses it.

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "app/browser/embedded_browser.h"
#include "app/browser/testing/recording_panes.h"
#include "app/chromium/live_test/live_chromium.h"
#include "app/chromium/offscreen_browser.h"
#include "testing/captured_log.h"

namespace tavolen::app::chromium {
namespace {

using nlohmann::json;

constexpr const char* kAgentGroup = "agent:a1/browser";

// Changes at every animation frame, so that there are frames to send.
const char* kAnimatedPage = R"(<!doctype html><title>Animated</title>
<style>body{margin:0} #b{position:absolute;width:50px;height:50px;background:#c33}</style>
<div id="b"></div>
<script>
let t = 0;
(function step() { t++; b.style.left = (t * 5 % 500) + 'px'; requestAnimationFrame(step); })();
</script>)";

// An input at a known place.
const char* kFieldPage = R"(<!doctype html><title>Field</title>
<style>body{margin:0} #i{position:absolute;left:20px;top:20px;width:200px;height:30px}</style>
<input id="i">)";

// Sets its title after load.
const char* kRetitledPage = R"(<!doctype html><title>Before</title>
<script>addEventListener('load', () => setTimeout(() => { document.title = 'After'; }, 100));</script>)";

const char* kPlainPage = "<!doctype html><title>Plain</title>";

// What an engine's call answers, handed to `ask` as its reply target.
browser::CommandAnswer answer_of(const std::function<void(browser::ReplyTarget)>& ask) {
  live_test::Answer answer;
  ask(answer.target());
  return answer.get();
}

// One Chromium for every test; each builds its engines through the tab
// model's frame sink, as the agents' browser actions do.
class OffscreenLiveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    live_ = new live_test::LiveChromium({{"/blank", kPlainPage},
                                         {"/plain", kPlainPage},
                                         {"/animated", kAnimatedPage},
                                         {"/field", kFieldPage},
                                         {"/retitled", kRetitledPage}});
  }
  static void TearDownTestSuite() { delete live_; }
  void TearDown() override { tab_model_->release_chromium_engines(); }

  // The group's off-screen engine, kept by the tab model until the exit.
  std::shared_ptr<ChromiumEngine> open_offscreen(const std::string& path, int width = 640,
                                                 int height = 480) {
    auto chromium = live_->host().browser();
    if (!chromium) return nullptr;
    // A freshly started Chromium on a busy machine can take longer than the
    // product's bound to open its first window; the test waits for the tab.
    auto engine = create_offscreen_engine(*chromium, live_->url(path), width, height,
                                          tab_model_->frame_sink(kAgentGroup), kOpenWait);
    EXPECT_TRUE(engine) << "no off-screen engine";
    if (!engine) return nullptr;
    tab_model_->lock()->offscreen_engines[kAgentGroup] = engine;
    EXPECT_TRUE(live_test::page_reaches(*engine, "document.readyState", "complete"));
    return engine;
  }

  // The targets Chromium has open, by id.
  std::set<std::string> open_targets() {
    std::set<std::string> ids;
    const auto targets = live_->browser_call("Target.getTargets", json::object());
    if (!targets.contains("targetInfos")) return ids;
    for (const auto& info : targets["targetInfos"]) {
      if (info.value("type", "") == "page") ids.insert(info.value("targetId", ""));
    }
    return ids;
  }

  static constexpr std::chrono::minutes kOpenWait{1};
  static live_test::LiveChromium* live_;
  std::shared_ptr<browser::testing::RecordingEvents> events_ =
      std::make_shared<browser::testing::RecordingEvents>();
  std::shared_ptr<browser::EmbeddedBrowser> tab_model_ = browser::EmbeddedBrowser::create(events_);
};

live_test::LiveChromium* OffscreenLiveTest::live_ = nullptr;

TEST_F(OffscreenLiveTest, FramesOfTheRequestedSizeReachTheInterfaceNamingTheGroup) {
  auto engine = open_offscreen("/animated", 640, 480);
  ASSERT_TRUE(engine);
  EXPECT_EQ(*live_test::eval_value(*engine, "[innerWidth, innerHeight, devicePixelRatio]"),
            (json{640, 480, 1}));
  std::vector<json> frames;
  ASSERT_TRUE(live_test::eventually([&] {
    for (auto& [event, payload] : events_->take()) {
      if (event == browser::kBrowserFrameEvent) frames.push_back(std::move(payload));
    }
    return frames.size() >= 3;
  })) << frames.size()
      << " frames";
  for (const auto& frame : frames) {
    EXPECT_EQ(frame["group"], kAgentGroup);
    EXPECT_EQ(frame["width"], 640);
    EXPECT_EQ(frame["height"], 480);
    EXPECT_TRUE(frame["data"].get<std::string>().starts_with("/9j/")) << "a JPEG";
  }
}

TEST_F(OffscreenLiveTest, AConsoleMessageIsOneDebugEvent) {
  auto engine = open_offscreen("/plain");
  ASSERT_TRUE(engine);
  tavolen::testing::CapturedLog log;
  ASSERT_TRUE(
      live_test::eval_value(*engine, "console.log('agent page says', 42, {a: 1}); 1").has_value());
  // A second message, once seen, shows the first was handled whole.
  ASSERT_TRUE(live_test::eval_value(*engine, "console.info('done'); 1").has_value());
  const auto console_lines = [&] {
    std::vector<std::string> found;
    for (const auto& line : log.lines()) {
      if (line.find("osr console") != std::string::npos) found.push_back(line);
    }
    return found;
  };
  ASSERT_TRUE(live_test::eventually([&] { return console_lines().size() >= 2; }));
  EXPECT_EQ(console_lines(),
            (std::vector<std::string>{"debug chromium osr console: agent page says 42 Object",
                                      "debug chromium osr console: done"}));
}

TEST_F(OffscreenLiveTest, TrustedClickThenTypeReachesTheInputWithoutWindowFocus) {
  auto engine = open_offscreen("/field", 400, 300);
  ASSERT_TRUE(engine);
  // The target's window loses Chromium's focus (here: it is minimised).
  const auto window =
      live_->browser_call("Browser.getWindowForTarget", {{"targetId", engine->target_id()}});
  ASSERT_TRUE(window.contains("windowId")) << window.dump();
  live_->browser_call("Browser.setWindowBounds", {{"windowId", window["windowId"]},
                                                  {"bounds", {{"windowState", "minimized"}}}});
  // The page keeps the keyboard focus all the same.
  EXPECT_EQ(*live_test::eval_value(*engine, "document.hasFocus()"), true);
  const auto click = answer_of([&](browser::ReplyTarget reply) {
    engine->os_input(std::move(reply), browser::ClickInput{0, 1}, 60, 35);
  });
  EXPECT_EQ(*click, (json{{"ok", true}, {"trusted", true}}));
  const auto typed = answer_of([&](browser::ReplyTarget reply) {
    engine->os_input(std::move(reply), browser::TypeInput{"typed unseen"}, 0, 0);
  });
  ASSERT_TRUE(typed.has_value()) << typed.error().to_string();
  EXPECT_EQ(*live_test::eval_value(
                *engine, "[document.activeElement.id, document.getElementById('i').value]"),
            (json{"i", "typed unseen"}));
}

TEST_F(OffscreenLiveTest, ATitleChangeReachesNoTabAndTheExitClosesTheTarget) {
  auto engine = open_offscreen("/retitled");
  ASSERT_TRUE(engine);
  ASSERT_TRUE(open_targets().contains(engine->target_id()));
  ASSERT_TRUE(live_test::page_reaches(*engine, "document.title", "After"));
  const auto before = tab_model_->lock()->snapshot();
  for (const auto& [event, payload] : events_->take()) {
    EXPECT_NE(event, browser::kBrowserEvent) << payload.dump();
  }
  EXPECT_EQ(tab_model_->lock()->snapshot(), browser::BrowserState().snapshot());
  EXPECT_EQ(before, browser::BrowserState().snapshot());

  tab_model_->release_chromium_engines();
  EXPECT_TRUE(tab_model_->lock()->offscreen_engines.empty());
  EXPECT_TRUE(live_test::eventually([&] { return !open_targets().contains(engine->target_id()); }));
  EXPECT_FALSE(live_test::eval_value(*engine, "1").has_value()) << "a closed engine finds no page";
}

}  // namespace
}  // namespace tavolen::app::chromium
