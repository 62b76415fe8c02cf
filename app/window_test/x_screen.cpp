/*
 * Reads pixels back from the X server's root window, either to find where a colour shows on the
 * whole screen or to copy out the part a titled window covers. Each of the two entry points opens
 * its own display connection and closes it before returning. Server pixels pass through one
 * conversion to 0xRRGGBB, so the colour search on the live screen and the one on a copied image
 * compare by the same rule.
 */
#include "app/window_test/x_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>

namespace tavolen::testing {

namespace {

// The pixel as 0xRRGGBB. The masks give each channel's place in the pixel
// (24-bit TrueColor on Xvfb, but read them rather than assume it).
std::uint32_t rgb_of(unsigned long pixel, const XImage& image) {
  // Shifts the mask down until its lowest set bit is bit 0, then shifts the pixel by as much. With
  // mask 0xFF00 and pixel 0x123456 the shift is 8 and the channel is 0x34. A zero mask skips the
  // loop, which would otherwise never end, and gives 0.
  auto channel = [pixel](unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
      mask >>= 1;
      ++shift;
    }
    return static_cast<std::uint32_t>((pixel >> shift) & mask);
  };
  return channel(image.red_mask) << 16 | channel(image.green_mask) << 8 | channel(image.blue_mask);
}

bool near(std::uint32_t seen, std::uint32_t rgb, int tolerance) {
  for (const int shift : {16, 8, 0}) {
    const int a = static_cast<int>((seen >> shift) & 0xFF);
    const int b = static_cast<int>((rgb >> shift) & 0xFF);
    // The tolerance is inclusive and holds for each channel by itself: with 2, 0x102030 matches
    // 0x122030 but not 0x132030, however close the other two channels are.
    if (std::abs(a - b) > tolerance) return false;
  }
  return true;
}

bool near(unsigned long pixel, const XImage& image, std::uint32_t rgb, int tolerance) {
  return near(rgb_of(pixel, image), rgb, tolerance);
}

// The first viewable child of the root window titled `title`.
std::optional<Window> viewable_window_titled(Display* display, const std::string& title) {
  Window root = DefaultRootWindow(display);
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) == 0 || name == nullptr) continue;
    XWindowAttributes attributes;
    // A window that has the title but is not viewable is passed over, so a later one with the same
    // title can still be found.
    if (title == name && XGetWindowAttributes(display, children[i], &attributes) != 0 &&
        attributes.map_state == IsViewable) {
      found = children[i];
    }
    XFree(name);
  }
  if (children) XFree(children);
  return found;
}

// The root window's pixels in the rectangle (which lies on the screen).
std::expected<ScreenImage, std::string> read_root(Display* display, const ScreenRect& area) {
  // Reading the root rather than the window itself brings in whatever covers the window. The
  // server refuses a rectangle that reaches past the screen, so callers must cut it first.
  XImage* image = XGetImage(display, DefaultRootWindow(display), area.x, area.y,
                            static_cast<unsigned>(area.width), static_cast<unsigned>(area.height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return std::unexpected("the X server gave no image of the window");
  ScreenImage read{area.width, area.height, {}};
  read.rgb.reserve(static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height) *
                   3);
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      const std::uint32_t rgb = rgb_of(XGetPixel(image, x, y), *image);
      read.rgb.push_back(static_cast<std::uint8_t>(rgb >> 16));
      read.rgb.push_back(static_cast<std::uint8_t>(rgb >> 8));
      read.rgb.push_back(static_cast<std::uint8_t>(rgb));
    }
  }
  XDestroyImage(image);
  return read;
}

std::expected<ScreenImage, std::string> window_pixels(Display* display, const std::string& title) {
  const auto window = viewable_window_titled(display, title);
  if (!window) return std::unexpected("no window titled \"" + title + "\" is shown");
  XWindowAttributes screen;
  XGetWindowAttributes(display, DefaultRootWindow(display), &screen);
  // Where the window lies on the root window, cut to the screen.
  int x = 0, y = 0;
  Window child = 0;
  XWindowAttributes attributes;
  XGetWindowAttributes(display, *window, &attributes);
  XTranslateCoordinates(display, *window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  // The edges are cut before the size is taken from them. A window 100 wide at x = -20 gives left
  // 0 and right 80, so 80 columns are read, starting at the screen's edge.
  const int left = std::max(x, 0);
  const int top = std::max(y, 0);
  const int right = std::min(x + attributes.width, screen.width);
  const int bottom = std::min(y + attributes.height, screen.height);
  if (right <= left || bottom <= top) return std::unexpected("the window lies off the screen");
  return read_root(display, ScreenRect{left, top, right - left, bottom - top});
}

}  // namespace

std::optional<ScreenRect> find_colour_on_screen(std::uint32_t rgb, int tolerance) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  std::optional<ScreenRect> found;
  if (image != nullptr) {
    // The box starts inside out, so the first match sets all four edges, and a right edge still at
    // -1 means nothing matched. Both edges are inclusive, hence the + 1 below: matches from x = 10
    // to 14 make a width of 5.
    int left = attributes.width, top = attributes.height, right = -1, bottom = -1;
    for (int y = 0; y < attributes.height; ++y) {
      for (int x = 0; x < attributes.width; ++x) {
        if (!near(XGetPixel(image, x, y), *image, rgb, tolerance)) continue;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    if (right >= 0) found = ScreenRect{left, top, right - left + 1, bottom - top + 1};
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return found;
}

std::uint32_t ScreenImage::pixel(int x, int y) const {
  // Rows are packed without padding, so in an image 4 wide the pixel (1, 2) starts at byte (2 * 4
  // + 1) * 3 = 27. Nothing checks the range: x and y must lie inside the image.
  const auto at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x)) *
                  3;
  return static_cast<std::uint32_t>(rgb[at]) << 16 | static_cast<std::uint32_t>(rgb[at + 1]) << 8 |
         rgb[at + 2];
}

bool shows_colour(const ScreenImage& image, std::uint32_t rgb, int tolerance) {
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (near(image.pixel(x, y), rgb, tolerance)) return true;
    }
  }
  return false;
}

std::expected<ScreenImage, std::string> window_on_screen(const std::string& title) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::unexpected("cannot open the X display");
  // The result holds its own copy of the pixels or a message, so it stays valid once the display
  // is closed.
  auto read = window_pixels(display, title);
  XCloseDisplay(display);
  return read;
}

}  // namespace tavolen::testing
