#pragma once

#include <optional>
#include <vector>

namespace tavolen::app {

// Rectangles and points in logical pixels, the one unit of the fit: the
// desktop reports monitors, work areas and the pointer in it, and the window
// is placed in it.
struct Point {
  int x = 0;
  int y = 0;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool contains(Point p) const {
    return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct MonitorArea {
  Rect geometry;  // the whole monitor
  Rect workarea;  // without panels and docks
  bool primary = false;
};

// The frame the main window takes at start: the work area of the first
// monitor under the pointer, else of the primary monitor, else none (the
// window keeps its place).
std::optional<Rect> main_window_frame(std::optional<Point> pointer,
                                      const std::vector<MonitorArea>& monitors);

}  // namespace tavolen::app
