/*
 * Chooses the start frame in list order, first by pointer, then by primary flag.
 */
#include "app/shell/window_fit.h"

namespace tavolen::app {

std::optional<Rect> main_window_frame(std::optional<Point> pointer,
                                      const std::vector<MonitorArea>& monitors) {
  if (pointer) {
    for (const auto& monitor : monitors) {
      if (monitor.geometry.contains(*pointer)) return monitor.workarea;
    }
  }
  // Also reached when the pointer lies on none of the monitors.
  for (const auto& monitor : monitors) {
    if (monitor.primary) return monitor.workarea;
  }
  return std::nullopt;
}

}  // namespace tavolen::app
