/*
 * Keeps the longest side of a screenshot within kMaxScreenshotSide and words the answer when
 * something was shrunk. A view can be made smaller before it is laid out, through
 * bounded_view_size, or only its capture can be scaled, through plan_screenshot. Both
 * with_scaling_note overloads end in the one taking a plan, which rewrites the text only when the
 * plan carries scaled_from. No state is kept between calls, and metrics or answers that cannot be
 * used lead to the plain plan or the unchanged answer.
 */
#include "app/chromium/screenshot_bound.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tavolen::app::chromium {

using nlohmann::json;

namespace {

// A missing key, a value that is not a number and a non-object all read as 0, which makes an
// absent size unusable and an absent page offset the origin.
double number_member(const json& object, const char* key) {
  if (!object.is_object()) return 0;
  const auto found = object.find(key);
  return found != object.end() && found->is_number() ? found->get<double>() : 0;
}

std::string size_text(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height) + "px";
}

}  // namespace

ViewSize bounded_view_size(ViewSize asked) {
  const int longest = std::max(asked.width, asked.height);
  if (longest <= kMaxScreenshotSide) return asked;
  // The early return leaves only sides above 2560 here, so the factor is below 1: 16000x8000 gives
  // 0.16 and becomes 2560x1280.
  const double factor = static_cast<double>(kMaxScreenshotSide) / longest;
  const auto side = [factor](int length) {
    // A very thin view would round to nothing: 100000x1 has a factor of 0.0256, so its height
    // rounds to 0 and is raised to 1.
    return std::max(1, static_cast<int>(std::lround(length * factor)));
  };
  return {side(asked.width), side(asked.height)};
}

ScreenshotPlan plan_screenshot(const CallOutcome& layout_metrics) {
  ScreenshotPlan plan{json{{"format", "png"}}, std::nullopt};
  if (!layout_metrics || !layout_metrics->success) return plan;
  const json& metrics = layout_metrics->result;
  // value() throws on JSON that is not an object, hence the check before each lookup.
  const json css = metrics.is_object() ? metrics.value("cssVisualViewport", json()) : json();
  const json device = metrics.is_object() ? metrics.value("visualViewport", json()) : json();
  const double width = number_member(css, "clientWidth");
  const double height = number_member(css, "clientHeight");
  // Besides rejecting empty views, this keeps the division by width below from dividing by zero.
  if (!(width >= 1 && height >= 1)) return plan;
  // The older viewport member counts device pixels: the image's pixels.
  const double device_width = number_member(device, "clientWidth");
  const double pixel_ratio = device_width > 0 ? device_width / width : 1;
  const double longest = std::max(width, height) * pixel_ratio;
  if (longest <= kMaxScreenshotSide) return plan;
  // The clip stays in CSS pixels while the scale is worked out from image pixels: 2000 CSS pixels
  // at ratio 2 are 4000 image pixels, so the scale is 0.64 and the image 2000 * 2 * 0.64 = 2560
  // wide.
  const double scale = kMaxScreenshotSide / longest;
  plan.params["clip"] = {{"x", number_member(css, "pageX")},
                         {"y", number_member(css, "pageY")},
                         {"width", width},
                         {"height", height},
                         {"scale", scale}};
  plan.scaled_from = ScreenshotPlan::Size{static_cast<int>(std::lround(width * pixel_ratio)),
                                          static_cast<int>(std::lround(height * pixel_ratio))};
  return plan;
}

browser::CommandAnswer with_scaling_note(browser::CommandAnswer answer, ViewSize asked) {
  // The same rule that shrinks the view decides whether there is a note, so the two cannot
  // disagree.
  if (bounded_view_size(asked) == asked) return answer;
  return with_scaling_note(
      std::move(answer),
      ScreenshotPlan{nlohmann::json::object(), ScreenshotPlan::Size{asked.width, asked.height}});
}

browser::CommandAnswer with_scaling_note(browser::CommandAnswer answer,
                                         const ScreenshotPlan& plan) {
  if (!answer || !plan.scaled_from || !answer->is_object()) return answer;
  // The first size in the note is read from the answer itself, not computed from the plan; a
  // missing member reads as 0.
  const int width = answer->value("width", 0);
  const int height = answer->value("height", 0);
  (*answer)["text"] = "[screenshot of the current page, " + size_text(width, height) +
                      ", scaled down from " +
                      size_text(plan.scaled_from->width, plan.scaled_from->height) + "]";
  return answer;
}

}  // namespace tavolen::app::chromium
