/*
 * Runs the decoder on small JPEGs of one colour made for each test, and on input it must refuse.
 * Pixels are compared with a tolerance because JPEG is lossy. The refusals cover each stage: the
 * text, the image data and the size limit.
 */
#include "app/panes/jpeg_frame_decoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "app/panes/testing/solid_jpeg.h"

namespace tavolen::app::panes {
namespace {

using tavolen::testing::jpeg_base64;

// The surface's pixel at (x, y) as 0xRRGGBB.
std::uint32_t pixel(cairo_surface_t* surface, int x, int y) {
  // The stride counts bytes, so the row is found on the byte pointer before the cast to 32-bit
  // pixels. The mask drops the top byte, which an RGB24 surface does not use.
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  return reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride)[x] &
         0xFFFFFF;
}

bool near(std::uint32_t a, std::uint32_t b) {
  // Each channel is compared by itself and may differ by up to 8: 0xE0 matches 0xE8 but not 0xE9.
  for (int shift : {0, 8, 16}) {
    const int difference =
        static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (difference > 8 || difference < -8) return false;
  }
  return true;
}

TEST(JpegFrameDecoderTest, DecodesAFrameIntoItsPixels) {
  JpegFrameDecoder decoder;
  const auto frame = decoder.decode({jpeg_base64(16, 8, 0x2060E0), 32, 16, 4});
  if (!frame) FAIL() << "frame has no value";
  // The image's own size counts, not the size reported beside it.
  EXPECT_EQ(frame->width, 16);
  EXPECT_EQ(frame->height, 8);
  ASSERT_NE(frame->surface, nullptr);
  EXPECT_EQ(cairo_image_surface_get_width(frame->surface.get()), 16);
  EXPECT_TRUE(near(pixel(frame->surface.get(), 0, 0), 0x2060E0));
  // The last pixel of the last row would be wrong if rows were found with a wrong stride.
  EXPECT_TRUE(near(pixel(frame->surface.get(), 15, 7), 0x2060E0));
}

TEST(JpegFrameDecoderTest, RefusesWhatIsNoJpeg) {
  JpegFrameDecoder decoder;
  EXPECT_FALSE(decoder.decode({"", 1, 1, 0}).has_value());
  // Eleven characters are no multiple of four, so this is refused for its length; the next text is
  // valid Base64 and fails only as an image.
  EXPECT_FALSE(decoder.decode({"not base64!", 1, 1, 0}).has_value());
  EXPECT_FALSE(decoder.decode({"aGVsbG8gd29ybGQh", 1, 1, 0}).has_value());  // "hello world!"
  std::string cut = jpeg_base64(16, 8, 0xFF0000);
  // Cutting to a multiple of four keeps the Base64 valid (1004 characters become 502, then 500),
  // so the refusal has to come from the truncated JPEG.
  cut.resize(cut.size() / 2 / 4 * 4);
  EXPECT_FALSE(decoder.decode({cut, 1, 1, 0}).has_value());
}

TEST(JpegFrameDecoderTest, RefusesAnImageOverTheSizeLimit) {
  JpegFrameDecoder decoder;
  const int limit = JpegFrameDecoder::kMaxSide;
  // The limit itself passes; one pixel more fails, tried for width and height separately.
  EXPECT_TRUE(decoder.decode({jpeg_base64(limit, 1, 0x808080), 1, 1, 0}).has_value());
  EXPECT_FALSE(decoder.decode({jpeg_base64(limit + 1, 1, 0x808080), 1, 1, 0}).has_value());
  EXPECT_FALSE(decoder.decode({jpeg_base64(1, limit + 1, 0x808080), 1, 1, 0}).has_value());
}

TEST(JpegFrameDecoderTest, Base64) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  };
  // The row with real zero bytes shows that only padding is trimmed; its string needs an explicit
  // length, as a literal would end at the first zero.
  const Case cases[] = {
      {"", std::string()},
      {"YQ==", std::string("a")},
      {"YWI=", std::string("ab")},
      {"YWJj", std::string("abc")},
      {"AAD/", std::string("\0\0\xFF", 3)},
      {"YQ=", std::nullopt},
      {"Y!==", std::nullopt},
      {"YW Jj", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_frame_base64(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace tavolen::app::panes
