// The frames of an agent's off-screen browser that reach the interface,
// beside what Chromium's screencast gives a bare DevTools client, on one
// animating fixture page served on 127.0.0.1 (app/bench/offscreen_bench runs
// it inside a network namespace with loopback only):
//   - bare: a tab of the same size whose screencast, with the off-screen
//     browser's parameters, goes to a sink that only counts (the session
//     acknowledges each frame after its sink);
//   - off-screen: the agent group's browser built as the pane host builds
//     it, its frames sent by the tab model as "tavolen://browser-frame"
//     events to a desktop that records them.
// The two run in turns, a few rounds each, after a warm-up; prints the
// frames per second of each round and in all, and exits 1 when the
// off-screen browser gets less than 0.9 times the bare client's rate.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/bench/bench_chromium.h"
#include "app/browser/embedded_browser.h"
#include "app/chromium/chromium_engine.h"
#include "app/chromium/chromium_host.h"
#include "app/chromium/chromium_location.h"
#include "app/chromium/offscreen_browser.h"
#include "app/host/testing/page_only_desktop.h"
#include "testing/fake_provider_server.h"

namespace {

using namespace tavolen::app;
using Clock = std::chrono::steady_clock;

// The off-screen browser's size when the pane has no rectangle.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr const char* kGroup = "agent:bench/browser";
constexpr double kTarget = 0.9;
constexpr auto kWarmUp = std::chrono::seconds(1);
constexpr auto kBuildTimeout = std::chrono::seconds(20);

// Changes at every animation frame, so that Chromium always has a new frame.
constexpr const char* kAnimatedPage = R"(<!doctype html><title>Animated</title>
<style>html,body{margin:0;height:100%}
#b{position:absolute;width:120px;height:120px;background:#d33}</style>
<div id="b"></div>
<script>
let t = 0;
(function step() {
  t++;
  b.style.left = (t * 7 % 880) + 'px';
  b.style.top = (t * 3 % 640) + 'px';
  document.body.style.background = 'hsl(' + (t % 360) + ',60%,70%)';
  requestAnimationFrame(step);
})();
</script>)";

// Arrival times of frames, from whichever thread delivers them.
class Arrivals {
 public:
  void note() {
    std::lock_guard lock(mutex_);
    times_.push_back(Clock::now());
  }
  // Frames per second between `from` and `to`.
  double rate(Clock::time_point from, Clock::time_point to) const {
    std::lock_guard lock(mutex_);
    const auto count = std::count_if(times_.begin(), times_.end(),
                                     [&](Clock::time_point t) { return t >= from && t < to; });
    return static_cast<double>(count) / std::chrono::duration<double>(to - from).count();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Clock::time_point> times_;
};

// The desktop the tab model sends its events to: notes each frame event of
// the group when it arrives, keeping the last payload as the page would.
class RecordingDesktop final : public tavolen::testing::PageOnlyDesktop {
 public:
  explicit RecordingDesktop(Arrivals& arrivals) : arrivals_(arrivals) {}
  void emit(std::string event, nlohmann::json payload) override {
    if (event != browser::kBrowserFrameEvent || payload.value("group", "") != kGroup) return;
    arrivals_.note();
    std::lock_guard lock(mutex_);
    last_ = std::move(payload);
  }

  nlohmann::json last() {
    std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  Arrivals& arrivals_;
  std::mutex mutex_;
  nlohmann::json last_;
};

// Runs `start` and then lets frames come for the warm-up and `span`; the
// rate over the span.
template <typename Start, typename Stop>
double measure(Arrivals& arrivals, std::chrono::seconds span, Start start, Stop stop) {
  start();
  std::this_thread::sleep_for(kWarmUp);
  const auto from = Clock::now();
  std::this_thread::sleep_for(span);
  const auto to = Clock::now();
  stop();
  return arrivals.rate(from, to);
}

}  // namespace

int main(int argc, char** argv) {
  const std::chrono::seconds span(argc > 1 ? std::max(1, std::atoi(argv[1])) : 5);
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

  tavolen::testing::FakeProviderServer server;
  server.respond_with([](const tavolen::testing::ReceivedRequest& request)
                          -> std::optional<tavolen::testing::ScriptedResponse> {
    if (request.target != "/animated") {
      return tavolen::testing::ScriptedResponse::with_body(404, "", "text/plain");
    }
    return tavolen::testing::ScriptedResponse::with_body(200, kAnimatedPage, "text/html");
  });
  const std::string page = server.base_url() + "/animated";

  const auto host = bench::BenchChromium::start("offscreen bench");
  if (!host) return 1;
  const auto chromium = host->browser();

  Arrivals bare_frames;
  Arrivals offscreen_frames;
  auto desktop = std::make_shared<RecordingDesktop>(offscreen_frames);
  auto tab_model = browser::EmbeddedBrowser::create(desktop);

  double bare_total = 0;
  double offscreen_total = 0;
  for (int round = 1; round <= rounds; ++round) {
    std::shared_ptr<chromium::ChromiumEngine> bare;
    const double bare_rate = measure(
        bare_frames, span,
        [&] {
          chromium::TabOptions tab;
          tab.width = kWidth;
          tab.height = kHeight;
          auto made = chromium->create_tab_blocking(page, tab, kBuildTimeout);
          if (!made) {
            std::fprintf(stderr, "offscreen bench: %s\n", made.error().to_string().c_str());
            std::exit(1);
          }
          bare = *made;
          bare->session()->start_screencast(
              chromium::ScreencastOptions{},
              [&bare_frames](const browser::ScreencastFrame&) { bare_frames.note(); });
        },
        [&] { bare->close(); });

    std::shared_ptr<chromium::ChromiumEngine> offscreen;
    const double offscreen_rate = measure(
        offscreen_frames, span,
        [&] {
          offscreen = chromium::create_offscreen_engine(
              *chromium, page, kWidth, kHeight, tab_model->frame_sink(kGroup), kBuildTimeout);
          if (!offscreen) {
            std::fprintf(stderr, "offscreen bench: no off-screen browser\n");
            std::exit(1);
          }
          tab_model->lock()->offscreen_engines[kGroup] = offscreen;
        },
        [&] { tab_model->release_chromium_engines(); });

    std::printf("round %d: bare client %.1f frames/s, off-screen events %.1f frames/s\n", round,
                bare_rate, offscreen_rate);
    bare_total += bare_rate;
    offscreen_total += offscreen_rate;
  }
  const auto last = desktop->last();
  const double bare_rate = bare_total / rounds;
  const double offscreen_rate = offscreen_total / rounds;
  const double ratio = bare_rate > 0 ? offscreen_rate / bare_rate : 0;
  std::printf("frame size %dx%d (last event %sx%s)\n", kWidth, kHeight,
              last.value("width", nlohmann::json()).dump().c_str(),
              last.value("height", nlohmann::json()).dump().c_str());
  std::printf("bare client: %.1f frames/s; \"%s\" events: %.1f frames/s; %.2fx (target >= %.1fx)\n",
              bare_rate, std::string(browser::kBrowserFrameEvent).c_str(), offscreen_rate, ratio,
              kTarget);

  return ratio >= kTarget ? 0 : 1;
}
