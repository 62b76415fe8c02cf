#pragma once

// Where a tab's pane lies. The interface reports the pane as a rectangle in
// CSS pixels from the top-left corner of its web view; the pane's view is
// placed in the container that holds the web view, in that container's own
// units and with its origin at the top left or, for a container that is not
// flipped, at the bottom left.

#include <string>

#include "app/browser/pane_host.h"

namespace tavolen::app::panes {

// The interface's rectangle, in CSS pixels of the main web view: the tab
// model's own type, so a rectangle passes between them unchanged.
using PaneRect = browser::PaneRect;

// A pane's place in its container, in whole units of the container.
struct PaneFrame {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PaneFrame&) const = default;
  bool empty() const { return width <= 0 || height <= 0; }
};

// What placement needs of the container: its size, whether its origin is at
// the top left (GTK's always is), and how many of its units one CSS pixel of
// the web view takes (the web view's zoom level).
struct PaneContainerGeometry {
  bool flipped = true;
  double width = 0;
  double height = 0;
  double css_scale = 1.0;
};

// The pane's frame in the container: the rectangle scaled to the
// container's units, its y measured from the bottom when the container is
// not flipped, every value rounded to the nearest whole number (halves away
// from zero).
PaneFrame ns_frame(const PaneContainerGeometry& container, const PaneRect& rect);

// The pane trace's line for one placement.
std::string ns_frame_trace(const PaneContainerGeometry& container, const PaneRect& rect);

// What a shown pane asks of its tab's screencast: the page laid out at the
// pane's size with the display's scale, and frames of at most the pane's
// size in device pixels.
struct ScreencastRequest {
  int css_width = 0;
  int css_height = 0;
  double device_scale = 1.0;
  int max_width = 0;
  int max_height = 0;
  int quality = 80;  // JPEG quality
  bool operator==(const ScreencastRequest&) const = default;
};

// The request for a pane at `frame` on a display with `device_scale` device
// pixels per unit (GTK's scale factor; below 1 counts as 1).
ScreencastRequest screencast_request(const PaneFrame& frame, int device_scale);

}  // namespace tavolen::app::panes
