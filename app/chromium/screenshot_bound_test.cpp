/*
 * Checks the bounding arithmetic and the note on hand-built metrics and answers, so no browser has
 * to run. The plan and the smaller view are tested through tables whose rows cover sizes below, at
 * and past the bound, and failed metrics calls. The note is tested once for each with_scaling_note
 * overload, each time with a scaled, an unscaled and a failed answer.
 */
#include "app/chromium/screenshot_bound.h"

#include <gtest/gtest.h>

#include "app/chromium/chromium_engine.h"

namespace tavolen::app::chromium {
namespace {

using nlohmann::json;

// A null `device` leaves "visualViewport" out of the result, and plan_screenshot then takes one
// image pixel per CSS pixel.
CallOutcome metrics(json css, json device = nullptr) {
  json result{{"cssVisualViewport", std::move(css)}};
  if (!device.is_null()) result["visualViewport"] = std::move(device);
  return CdpResponse{true, std::move(result)};
}

TEST(ScreenshotBound, OnlyAViewPastTheBoundIsScaledDownToIt) {
  struct Case {
    const char* name;
    CallOutcome layout;
    json params;
    std::optional<std::pair<int, int>> scaled_from;
  };
  // The expected parameters wherever nothing is scaled: without a "clip", whether the view fits or
  // its metrics are unusable.
  const json plain{{"format", "png"}};
  const Case cases[] = {
      {"an ordinary view", metrics({{"clientWidth", 1280}, {"clientHeight", 800}}), plain, {}},
      {"a view as large as the bound",
       metrics({{"clientWidth", 2560}, {"clientHeight", 100}}),
       plain,
       {}},
      {"a huge square view",
       metrics({{"pageX", 0}, {"pageY", 0}, {"clientWidth", 16000}, {"clientHeight", 16000}}),
       {{"format", "png"},
        {"clip", {{"x", 0}, {"y", 0}, {"width", 16000}, {"height", 16000}, {"scale", 0.16}}}},
       std::pair{16000, 16000}},
      {"a tall view scrolled down",
       metrics({{"pageX", 5}, {"pageY", 700}, {"clientWidth", 1000}, {"clientHeight", 5120}}),
       {{"format", "png"},
        {"clip", {{"x", 5}, {"y", 700}, {"width", 1000}, {"height", 5120}, {"scale", 0.5}}}},
       std::pair{1000, 5120}},
      // Two device pixels per CSS pixel: the image would be twice as large.
      {"a view at twice the density",
       metrics({{"clientWidth", 2000}, {"clientHeight", 1000}},
               {{"clientWidth", 4000}, {"clientHeight", 2000}}),
       {{"format", "png"},
        {"clip", {{"x", 0}, {"y", 0}, {"width", 2000}, {"height", 1000}, {"scale", 0.64}}}},
       std::pair{4000, 2000}},
      {"no metrics",
       std::unexpected(
           base::Error::with_text(base::Error::Kind::Transport, std::string(kCallTimedOut))),
       plain,
       {}},
      {"refused metrics", CdpResponse{false, json{{"message", "no"}}}, plain, {}},
      {"metrics without a size", metrics(json::object()), plain, {}},
  };
  for (const auto& c : cases) {
    const auto plan = plan_screenshot(c.layout);
    // Comparing the scales exactly works because each is a single division, such as 2560 / 16000,
    // which rounds to the same double as the literal 0.16. JSON equality also compares integers
    // with doubles by value, so an offset of 0.0 matches 0.
    EXPECT_EQ(plan.params, c.params) << c.name;
    // Size has no equality operator, so it is turned into a pair for the comparison.
    const auto scaled_from = plan.scaled_from.transform(
        [](const ScreenshotPlan::Size& size) { return std::pair(size.width, size.height); });
    EXPECT_EQ(scaled_from, c.scaled_from) << c.name;
  }
}

TEST(ScreenshotBound, TheAnswerOfAScaledScreenshotSaysFromWhatSize) {
  // The text is a placeholder that must be replaced whole when the screenshot was scaled, and must
  // survive untouched when it was not.
  const json taken{{"width", 2560}, {"height", 1280}, {"text", "[screenshot ...]"}};
  const ScreenshotPlan scaled{json::object(), ScreenshotPlan::Size{16000, 8000}};
  EXPECT_EQ((*with_scaling_note(taken, scaled))["text"],
            "[screenshot of the current page, 2560x1280px, scaled down from 16000x8000px]");
  const ScreenshotPlan as_is{json::object(), std::nullopt};
  EXPECT_EQ(*with_scaling_note(taken, as_is), taken);
  // A failed command has no object to write a note into; its error must come through even when the
  // plan says the view was scaled.
  const browser::CommandAnswer failed = std::unexpected(no_browser_host());
  EXPECT_EQ(with_scaling_note(failed, scaled).error().own_text(), "chromium: no browser host");
}

TEST(ScreenshotBound, AViewPastTheBoundIsMadeSmallerKeepingItsShape) {
  struct Case {
    ViewSize asked;
    ViewSize made;
  };
  // Edge rows: 2560 itself still fits. 2561x10 shrinks by so little that its height, about 9.996,
  // rounds back to 10. 100000x1 would round to a height of 0 and is held at 1.
  const Case cases[] = {
      {{1024, 768}, {1024, 768}},    {{2560, 2560}, {2560, 2560}},
      {{2561, 10}, {2560, 10}},      {{16000, 16000}, {2560, 2560}},
      {{16000, 8000}, {2560, 1280}}, {{1000, 5120}, {500, 2560}},
      {{100000, 1}, {2560, 1}},      {{1, 1}, {1, 1}},
  };
  for (const auto& c : cases) {
    const auto made = bounded_view_size(c.asked);
    EXPECT_EQ(made, c.made) << c.asked.width << "x" << c.asked.height << " gave " << made.width
                            << "x" << made.height;
  }
}

TEST(ScreenshotBound, AViewMadeSmallerSaysFromWhatSizeItsScreenshotWasScaled) {
  const json taken{{"width", 2560}, {"height", 1280}, {"text", "[screenshot ...]"}};
  // Only the asked size is passed in. The 2560x1280 in the text comes from `taken`, and the note
  // appears because 16000x8000 is past the bound.
  EXPECT_EQ((*with_scaling_note(taken, ViewSize{16000, 8000}))["text"],
            "[screenshot of the current page, 2560x1280px, scaled down from 16000x8000px]");
  EXPECT_EQ(*with_scaling_note(taken, ViewSize{2560, 1280}), taken) << "a view as it was asked";
  const browser::CommandAnswer failed = std::unexpected(no_browser_host());
  EXPECT_EQ(with_scaling_note(failed, ViewSize{16000, 8000}).error().own_text(),
            "chromium: no browser host");
}

}  // namespace
}  // namespace tavolen::app::chromium
