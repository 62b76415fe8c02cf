#pragma once

// The off-screen browser of an agent's group: a tab no pane shows. It is
// laid out at a fixed size with one device pixel per CSS pixel, keeps the
// keyboard focus whatever else Chromium focuses (so typing after a click
// reaches the page while the group is hidden), and runs a screencast whose
// frames go to the group's sink. Its title, address and popups are reported
// nowhere: the tab model keeps no tab for it. Its console messages become
// debug diagnostic events.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "app/browser/browser_engine.h"
#include "app/chromium/chromium_browser.h"
#include "app/chromium/chromium_engine.h"

namespace tavolen::app::chromium {

// How long building the browser may take before the caller is answered
// without one.
inline constexpr std::chrono::milliseconds kOffscreenBuildTimeout{10'000};

// Put before a console message's text in its diagnostic event.
inline constexpr std::string_view kOffscreenConsolePrefix = "chromium osr console: ";

// Opens `url` in a new tab of `browser` laid out at `width` by `height` and
// starts its screencast into `frames`. With a `guard`, every request of its
// pages, `url` first, goes out only when the guard lets it. Blocks the
// calling thread (a worker, never the GTK main thread) for at most
// `timeout`; null when the tab could not be built or took longer (a tab
// that arrives later is closed again).
std::shared_ptr<ChromiumEngine> create_offscreen_engine(
    ChromiumBrowser& browser, const std::string& url, int width, int height,
    browser::FrameSink frames, std::chrono::milliseconds timeout = kOffscreenBuildTimeout,
    browser::RequestGuard guard = nullptr);

}  // namespace tavolen::app::chromium
