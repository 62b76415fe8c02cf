#pragma once

#include <expected>
#include <string>

#include "app/window_test/x_screen.h"

namespace tavolen::testing {

// The image as the bytes of a PNG file (8-bit RGB), or why it cannot be.
std::expected<std::string, std::string> png_file_of(const ScreenImage& image);

}  // namespace tavolen::testing
