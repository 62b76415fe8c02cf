#pragma once

// How large a screenshot an agent gets. Chromium encodes the whole view as
// one PNG image: a view of 16,000 by 16,000 pixels takes it longer than an
// action may, and the model could not use such an image anyway. A view
// larger than the bound is captured scaled down to it, and the answer says
// so. Scaling the capture alone is not enough for an agent's page, which
// nobody sees but through frames and screenshots: Chromium lays out, paints
// and captures a view of that size far slower than an action may take, so
// such a view is made no larger than the bound in the first place.

#include <nlohmann/json.hpp>
#include <optional>

#include "app/browser/browser_engine.h"
#include "app/chromium/cdp_session.h"

namespace tavolen::app::chromium {

// The longest side of a screenshot, in image pixels.
inline constexpr int kMaxScreenshotSide = 2560;

// A screenshot to take: the parameters of "Page.captureScreenshot" and, when
// the view is scaled down, its size in image pixels.
struct ScreenshotPlan {
  nlohmann::json params;
  struct Size {
    int width = 0;
    int height = 0;
  };
  std::optional<Size> scaled_from;
};

// The size of an agent's view asked for as width by height: as it is when it
// fits the bound, else scaled down to it (each side at least 1).
struct ViewSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const ViewSize&, const ViewSize&) = default;
};
ViewSize bounded_view_size(ViewSize asked);

// The plan for the view "Page.getLayoutMetrics" describes: the visible view
// as it is when it fits the bound, else the visible view scaled down to it.
// Without usable metrics, the view as it is.
ScreenshotPlan plan_screenshot(const CallOutcome& layout_metrics);

// The screenshot's answer; for a scaled one its text says from what size,
// "[screenshot of the current page, WxHpx, scaled down from WxHpx]".
browser::CommandAnswer with_scaling_note(browser::CommandAnswer answer, const ScreenshotPlan& plan);
// The same for a view made smaller than `asked`.
browser::CommandAnswer with_scaling_note(browser::CommandAnswer answer, ViewSize asked);

}  // namespace tavolen::app::chromium
