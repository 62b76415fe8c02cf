// The browser pane's frame rate and paint delay, beside a bare DevTools
// client, on one animating page in the application's Chromium:
//   - bare: the tab's screencast with every frame acknowledged on arrival
//     and nothing else done: the frames per second Chromium sends;
//   - pane: the same tab painted by a pane view in a GTK window (decoded off
//     the main thread, painted at the frame clock's tick): the frames per
//     second painted, and each painted frame's time from arrival to paint,
//     against Chromium's own frame interval in that run (the median gap
//     between arriving frames).
// Run under a display (app/bench/pane_bench starts Xvfb); prints one line
// per figure.

#include <gtk/gtk.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/bench/bench_chromium.h"
#include "app/chromium/chromium_engine.h"
#include "app/chromium/chromium_host.h"
#include "app/chromium/chromium_location.h"
#include "app/desktop/chromium_pane_source.h"
#include "app/panes/browser_pane_view.h"

namespace {

using namespace tavolen::app;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// A page that changes every animation frame, so that Chromium has a new
// frame to send each time.
constexpr const char* kAnimatingPage =
    "data:text/html,<!doctype html><style>html,body{margin:0;height:100%25}"
    "%23b{position:absolute;width:120px;height:120px;background:%23d33}</style>"
    "<div id=b></div><script>let t=0;function f(){t++;"
    "b.style.left=(t*7%25680)+'px';b.style.top=(t*3%25480)+'px';"
    "document.body.style.background='hsl('+(t%25360)+',60%25,70%25)';"
    "requestAnimationFrame(f)}requestAnimationFrame(f)</script>";

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(std::lround(p * static_cast<double>(values.size() - 1)));
  return values[std::min(at, values.size() - 1)];
}

// Gaps between successive arrivals, in milliseconds.
std::vector<double> gaps(const std::vector<Clock::time_point>& arrivals) {
  std::vector<double> out;
  for (std::size_t i = 1; i < arrivals.size(); ++i) {
    out.push_back(Millis(arrivals[i] - arrivals[i - 1]).count());
  }
  return out;
}

struct Arrivals {
  std::mutex mutex;
  std::vector<Clock::time_point> times;
  void note() {
    std::lock_guard lock(mutex);
    times.push_back(Clock::now());
  }
  std::vector<Clock::time_point> take() {
    std::lock_guard lock(mutex);
    return std::move(times);
  }
};

// The pane's source, noting when each frame arrives.
class TimedSource final : public panes::PaneSource {
 public:
  TimedSource(std::shared_ptr<panes::PaneSource> inner, std::shared_ptr<Arrivals> arrivals)
      : inner_(std::move(inner)), arrivals_(std::move(arrivals)) {}
  void start_screencast(const panes::ScreencastRequest& request,
                        panes::FrameCallback on_frame) override {
    inner_->start_screencast(request, [arrivals = arrivals_, on_frame](panes::EncodedFrame f) {
      arrivals->note();
      on_frame(std::move(f));
    });
  }
  void stop_screencast() override { inner_->stop_screencast(); }
  void acknowledge_frame(std::int64_t id) override { inner_->acknowledge_frame(id); }
  void mouse(const panes::PaneMouseEvent& e) override { inner_->mouse(e); }
  void key(const panes::PaneKeyEvent& e) override { inner_->key(e); }
  void commit_text(const panes::PaneTextCommit& c) override { inner_->commit_text(c); }

 private:
  std::shared_ptr<panes::PaneSource> inner_;
  std::shared_ptr<Arrivals> arrivals_;
};

void run_loop_for(std::chrono::seconds duration) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_timeout_add(
      static_cast<guint>(std::chrono::milliseconds(duration).count()),
      [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
}

}  // namespace

int main(int argc, char** argv) {
  const std::chrono::seconds seconds(argc > 1 ? std::max(1, std::atoi(argv[1])) : 10);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "pane bench: no display\n");
    return 1;
  }
  const auto host = bench::BenchChromium::start("pane bench");
  if (!host) return 1;
  const auto browser = host->browser();
  chromium::TabOptions tab_options;
  tab_options.width = kWidth;
  tab_options.height = kHeight;
  auto engine = browser->create_tab_blocking(kAnimatingPage, tab_options, std::chrono::seconds(20));
  if (!engine) {
    std::fprintf(stderr, "pane bench: %s\n", engine.error().to_string().c_str());
    return 1;
  }
  auto session = (*engine)->session();
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the page starts animating

  // Bare: acknowledged on arrival (the session acknowledges after its sink).
  auto bare = std::make_shared<Arrivals>();
  session->set_metrics(kWidth, kHeight, 1.0);
  chromium::ScreencastOptions screencast;
  screencast.quality = 80;
  screencast.max_width = kWidth;
  screencast.max_height = kHeight;
  session->start_screencast(screencast, [bare](const browser::ScreencastFrame&) { bare->note(); });
  run_loop_for(seconds);
  session->stop_screencast();
  const auto bare_times = bare->take();

  // Pane: a window with the pane view over a plain child, as in the app.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), gtk_drawing_area_new());
  gtk_container_add(GTK_CONTAINER(window), overlay);
  gtk_widget_show_all(window);
  auto arrivals = std::make_shared<Arrivals>();
  auto source = std::make_shared<TimedSource>(
      std::make_shared<desktop::ChromiumPaneSource>(session), arrivals);
  std::vector<double> delays;
  {
    panes::BrowserPaneView view(GTK_OVERLAY(overlay), source, {0, 0, kWidth, kHeight});
    view.observe_paints(
        [&delays](Clock::duration delay) { delays.push_back(Millis(delay).count()); });
    view.set_hidden(false);
    run_loop_for(seconds);
    view.set_hidden(true);
    const double secs = static_cast<double>(seconds.count());
    const auto pane_times = arrivals->take();
    const double bare_fps = static_cast<double>(bare_times.size()) / secs;
    const double painted_fps = static_cast<double>(view.painted_frames()) / secs;
    const double interval = percentile(gaps(pane_times), 0.5);
    std::printf("bare client: %.1f frames/s (median interval %.1f ms)\n", bare_fps,
                percentile(gaps(bare_times), 0.5));
    std::printf("pane: %.1f frames/s painted, %.1f frames/s arrived (%.2fx the bare client)\n",
                painted_fps, static_cast<double>(pane_times.size()) / secs,
                bare_fps > 0 ? painted_fps / bare_fps : 0.0);
    std::printf("arrival to paint: p50 %.1f ms, p95 %.1f ms, over %zu paints\n",
                percentile(delays, 0.5), percentile(delays, 0.95), delays.size());
    std::printf(
        "Chromium's frame interval in the pane run (median): %.1f ms (p95 / interval %.2f)\n",
        interval, interval > 0 ? percentile(delays, 0.95) / interval : 0.0);
  }
  gtk_widget_destroy(window);
  (*engine)->close();
  return 0;
}
