/*
 * Checks that asking for an off-screen engine without a Chromium returns null and releases the
 * frame sink.
 */
#include "app/desktop/chromium_pane_host.h"

#include <gtest/gtest.h>

namespace tavolen::app::desktop {
namespace {

// The panes without a running Chromium: nothing can be built.
TEST(ChromiumPaneHostOffscreen, WithoutChromiumNoEngineAndTheSinkIsLetGo) {
  chromium::HostOptions options;  // no Chromium found
  auto chromium = std::make_shared<chromium::ChromiumHost>(options);
  chromium->ensure_started();
  ASSERT_FALSE(chromium->is_started());
  // Posted work runs at once on the caller, while is_current says false. This takes
  // ensure_chromium through its posting branch, yet its promise is already set when it starts to
  // wait.
  auto registry = std::make_shared<panes::PaneRegistry>(
      panes::MainThread{[](const std::function<void()>& work) { work(); }, [] { return false; }});
  ChromiumPaneHost host(chromium, registry, [](const std::function<void()>& work) { work(); });
  auto held = std::make_shared<int>(0);
  auto engine = host.create_offscreen_engine(
      "http://127.0.0.1:1/", 1024, 768, [held](const browser::ScreencastFrame&) {}, nullptr);
  EXPECT_EQ(engine, nullptr);
  // Only the test's own pointer is left, so the copy captured by the sink has been destroyed.
  EXPECT_EQ(held.use_count(), 1) << "the frame sink is not kept";
}

}  // namespace
}  // namespace tavolen::app::desktop
