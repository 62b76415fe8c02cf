#pragma once

// What the X display's screen shows, read back from the server as a user
// would see it (the root window's pixels, every window composed).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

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

// Pixels read back from the screen: rows from the top, three bytes (red,
// green, blue) a pixel.
struct ScreenImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;

  std::uint32_t pixel(int x, int y) const;
};

// Whether any pixel of the image is within `tolerance` (per channel) of
// the colour 0xRRGGBB.
bool shows_colour(const ScreenImage& image, std::uint32_t rgb, int tolerance);

// What the screen shows where the mapped top-level window titled `title`
// lies (the part of it on the screen), or why it cannot be read.
std::expected<ScreenImage, std::string> window_on_screen(const std::string& title);

}  // namespace tavolen::testing
