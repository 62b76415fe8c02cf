#pragma once

// What the X display's screen shows, read back from the server as a user
// would see it (the root window's pixels, every window composed).

#include <cstdint>
#include <optional>

namespace tavolen::testing {

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The bounding box of the screen's pixels within `tolerance` (per channel)
// of the colour 0xRRGGBB, or none when no pixel is; none as well when the
// display cannot be opened.
std::optional<ScreenRect> find_colour_on_screen(std::uint32_t rgb, int tolerance);

}  // namespace tavolen::testing
