/*
 * Places a pane in its container and derives the size of the frames to ask for. Both the frame and
 * its trace line go through in_container(), so they agree on scale and origin; the frame is
 * rounded, the trace is not.
 */
#include "app/panes/pane_geometry.h"

#include <fmt/format.h>

#include <cmath>

namespace tavolen::app::panes {

namespace {

int whole(double value) { return static_cast<int>(std::round(value)); }

// The rectangle in the container's units, before rounding.
PaneRect in_container(const PaneContainerGeometry& container, const PaneRect& rect) {
  // A zoom of zero or less counts as 1, so the pane keeps its size instead of collapsing.
  const double scale = container.css_scale > 0 ? container.css_scale : 1.0;
  const double width = rect.width * scale;
  const double height = rect.height * scale;
  const double y = rect.y * scale;
  // From the bottom, y is that of the pane's lower edge, so its height is subtracted too: 600 - 40
  // - 100 = 460. The container's height is already in its own units and is not scaled.
  return {rect.x * scale, container.flipped ? y : container.height - y - height, width, height};
}

}  // namespace

PaneFrame ns_frame(const PaneContainerGeometry& container, const PaneRect& rect) {
  const PaneRect placed = in_container(container, rect);
  return {whole(placed.x), whole(placed.y), whole(placed.width), whole(placed.height)};
}

std::string ns_frame_trace(const PaneContainerGeometry& container, const PaneRect& rect) {
  const PaneRect placed = in_container(container, rect);
  return fmt::format(
      "[pane-dbg] ns_frame in=({:.1f},{:.1f},{:.1f},{:.1f}) cv=({:.1f}x{:.1f}) "
      "flipped={} -> origin=({:.1f},{:.1f})",
      rect.x, rect.y, rect.width, rect.height, container.width, container.height, container.flipped,
      placed.x, placed.y);
}

ScreencastRequest screencast_request(const PaneFrame& frame, int device_scale) {
  const int scale = device_scale < 1 ? 1 : device_scale;
  ScreencastRequest request;
  request.css_width = frame.width;
  request.css_height = frame.height;
  request.device_scale = scale;
  // The limits are in device pixels: 800 wide at scale 2 asks for up to 1600. The quality keeps
  // its default.
  request.max_width = frame.width * scale;
  request.max_height = frame.height * scale;
  return request;
}

}  // namespace tavolen::app::panes
