#include "app/window_test/png_file.h"

#include <png.h>

namespace tavolen::testing {

std::expected<std::string, std::string> png_file_of(const ScreenImage& image) {
  png_image header{};
  header.version = PNG_IMAGE_VERSION;
  header.width = static_cast<png_uint_32>(image.width);
  header.height = static_cast<png_uint_32>(image.height);
  header.format = PNG_FORMAT_RGB;
  // First the size the file needs, then the file itself.
  png_alloc_size_t size = 0;
  if (png_image_write_to_memory(&header, nullptr, &size, 0, image.rgb.data(), 0, nullptr) == 0) {
    return std::unexpected(std::string("cannot size the PNG file: ") + header.message);
  }
  std::string file(size, '\0');
  if (png_image_write_to_memory(&header, file.data(), &size, 0, image.rgb.data(), 0, nullptr) ==
      0) {
    return std::unexpected(std::string("cannot write the PNG file: ") + header.message);
  }
  file.resize(size);
  return file;
}

}  // namespace tavolen::testing
