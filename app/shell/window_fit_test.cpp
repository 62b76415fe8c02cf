#include "app/shell/window_fit.h"

#include <gtest/gtest.h>

namespace tavolen::app {
namespace {

// A laptop panel and a larger display to its right, both in logical pixels
// (the right one scaled 2x: its 3840 physical pixels are 1920 logical).
const std::vector<MonitorArea> kMonitors{
    {{0, 0, 1440, 900}, {0, 27, 1440, 873}, true},
    {{1440, 0, 1920, 1080}, {1440, 0, 1920, 1040}, false},
};

TEST(WindowFitTest, TheMonitorUnderThePointerGivesItsWorkArea) {
  EXPECT_EQ(main_window_frame(Point{2000, 500}, kMonitors), kMonitors[1].workarea);
  EXPECT_EQ(main_window_frame(Point{1440, 0}, kMonitors), kMonitors[1].workarea);
  EXPECT_EQ(main_window_frame(Point{1439, 899}, kMonitors), kMonitors[0].workarea);
  // Far right on the second monitor: still on it, though its physical
  // width would reach beyond.
  EXPECT_EQ(main_window_frame(Point{3359, 1079}, kMonitors), kMonitors[1].workarea);
}

TEST(WindowFitTest, ElseThePrimaryMonitorElseNothing) {
  EXPECT_EQ(main_window_frame(std::nullopt, kMonitors), kMonitors[0].workarea);
  EXPECT_EQ(main_window_frame(Point{3360, 10}, kMonitors), kMonitors[0].workarea);
  EXPECT_EQ(main_window_frame(Point{-5, 10}, kMonitors), kMonitors[0].workarea);
  std::vector<MonitorArea> no_primary = kMonitors;
  no_primary[0].primary = false;
  EXPECT_EQ(main_window_frame(Point{-5, 10}, no_primary), std::nullopt);
  EXPECT_EQ(main_window_frame(Point{0, 0}, {}), std::nullopt);
}

}  // namespace
}  // namespace tavolen::app
