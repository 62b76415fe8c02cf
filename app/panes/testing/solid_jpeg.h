#pragma once

// Test frames for the pane: a JPEG of one colour, as a screencast sends it.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tavolen::testing {

// A JPEG of one colour (0xRRGGBB), as Base64 text.
inline std::string jpeg_base64(int width, int height, std::uint32_t rgb) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, (rgb << 8) | 0xFF);
  gchar* bytes = nullptr;
  gsize size = 0;
  EXPECT_TRUE(
      gdk_pixbuf_save_to_buffer(pixbuf, &bytes, &size, "jpeg", nullptr, "quality", "100", nullptr));
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes), size);
  std::string result(text);
  g_free(text);
  g_free(bytes);
  g_object_unref(pixbuf);
  return result;
}

}  // namespace tavolen::testing
