/*
 * Checks placement, its trace line and the screencast request with fixed numbers. The placement
 * table varies origin, zoom and fractions, since these interact: scaling comes first, then the
 * change of origin, then rounding.
 */
#include "app/panes/pane_geometry.h"

#include <gtest/gtest.h>

namespace tavolen::app::panes {
namespace {

// One placement: the container and the interface's rectangle going in, the whole-number frame
// expected out. The name is printed when the row fails.
struct PlacementCase {
  const char* name;
  PaneContainerGeometry container;
  PaneRect rect;
  PaneFrame frame;
};

TEST(PaneGeometryTest, PlacesTheInterfacesRectangleInItsContainer) {
  // Containers are given as flipped, width, height, zoom. With a bottom-left origin, 800 - 100 -
  // 200 gives y 500. In the row "zoom before rounding", 2 × 1.25 = 2.5 becomes 3; rounding again
  // before scaling would not show, but leaving the zoom until after would.
  const PlacementCase cases[] = {
      {"flipped keeps y", {true, 1200, 800, 1.0}, {10, 100, 300, 200}, {10, 100, 300, 200}},
      {"bottom-left origin measures y from the bottom",
       {false, 1200, 800, 1.0},
       {10, 100, 300, 200},
       {10, 500, 300, 200}},
      {"halves round away from zero",
       {true, 1200, 800, 1.0},
       {10.5, 20.5, 99.5, 0.5},
       {11, 21, 100, 1}},
      {"below a half rounds down",
       {true, 1200, 800, 1.0},
       {10.49, 20.2, 99.4, 50.1},
       {10, 20, 99, 50}},
      {"negative halves round away from zero",
       {true, 1200, 800, 1.0},
       {-2.5, -0.5, 10, 10},
       {-3, -1, 10, 10}},
      {"a zoomed web view scales CSS pixels",
       {true, 1200, 800, 1.5},
       {10, 20, 100, 50},
       {15, 30, 150, 75}},
      {"zoom before rounding", {true, 1200, 800, 1.25}, {2, 2, 2, 2}, {3, 3, 3, 3}},
      {"a zero zoom counts as none", {true, 1200, 800, 0.0}, {10, 20, 30, 40}, {10, 20, 30, 40}},
      {"zoom with a bottom-left origin",
       {false, 800, 600, 2.0},
       {10, 20, 100, 50},
       {20, 460, 200, 100}},
      {"hidden pane's empty rectangle", {true, 1200, 800, 1.0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ns_frame(c.container, c.rect), c.frame) << c.name;
  }
}

TEST(PaneGeometryTest, TracesThePlacementWithOneDecimal) {
  // The origin is 800 - 100.3 - 200 = 499.7, shown unrounded, while the frame for the same input
  // would have y 500.
  EXPECT_EQ(ns_frame_trace({false, 1200, 800, 1.0}, {10, 100.3, 300, 200}),
            "[pane-dbg] ns_frame in=(10.0,100.3,300.0,200.0) cv=(1200.0x800.0) flipped=false -> "
            "origin=(10.0,499.7)");
  EXPECT_EQ(ns_frame_trace({true, 640, 480, 1.0}, {10.5, 20.5, 1, 2}),
            "[pane-dbg] ns_frame in=(10.5,20.5,1.0,2.0) cv=(640.0x480.0) flipped=true -> "
            "origin=(10.5,20.5)");
}

TEST(PaneGeometryTest, AsksForFramesOfThePanesDevicePixels) {
  // The position 5, 6 has no part in the request; only the size and the scale count.
  EXPECT_EQ(screencast_request({5, 6, 800, 600}, 1),
            (ScreencastRequest{800, 600, 1.0, 800, 600, 80}));
  EXPECT_EQ(screencast_request({5, 6, 800, 600}, 2),
            (ScreencastRequest{800, 600, 2.0, 1600, 1200, 80}));
  // GTK never reports less than 1; nor does the request use less.
  EXPECT_EQ(screencast_request({0, 0, 300, 200}, 0),
            (ScreencastRequest{300, 200, 1.0, 300, 200, 80}));
  // One side of zero or less is enough to make a frame empty.
  EXPECT_TRUE((PaneFrame{1, 1, 0, 20}).empty());
  EXPECT_TRUE((PaneFrame{1, 1, 20, -1}).empty());
  EXPECT_FALSE((PaneFrame{1, 1, 1, 1}).empty());
}

}  // namespace
}  // namespace tavolen::app::panes
