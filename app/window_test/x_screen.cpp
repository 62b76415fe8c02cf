#include "app/window_test/x_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>

namespace tavolen::testing {

namespace {

bool near(unsigned long pixel, const XImage& image, std::uint32_t rgb, int tolerance) {
  // The masks give each channel's place in the pixel (24-bit TrueColor on
  // Xvfb, but read them rather than assume it).
  auto channel = [pixel](unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
      mask >>= 1;
      ++shift;
    }
    return static_cast<int>((pixel >> shift) & mask);
  };
  const int r = channel(image.red_mask);
  const int g = channel(image.green_mask);
  const int b = channel(image.blue_mask);
  return std::abs(r - static_cast<int>((rgb >> 16) & 0xFF)) <= tolerance &&
         std::abs(g - static_cast<int>((rgb >> 8) & 0xFF)) <= tolerance &&
         std::abs(b - static_cast<int>(rgb & 0xFF)) <= tolerance;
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

}  // namespace tavolen::testing
