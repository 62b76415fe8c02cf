/*
 * Turns the Base64 text of a screencast frame into a cairo surface in three steps: text to bytes,
 * bytes to a pixbuf, pixbuf to 32-bit pixels. Each step reports failure by an empty result, and
 * decode() then returns nothing, so a caller sees either a whole frame or none. The pixels are
 * copied into the surface, which lets the pixbuf be released before the frame is handed on.
 */
#include "app/panes/jpeg_frame_decoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <openssl/evp.h>

#include <cstdint>

namespace tavolen::app::panes {

namespace {

// Keeps an image over the size limit from being decoded at its full size:
// it is loaded at one pixel and then refused.
void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer too_large) {
  // A side of exactly kMaxSide is still accepted. The size can only be changed from within this
  // signal, before the loader allocates its pixels.
  if (width > JpegFrameDecoder::kMaxSide || height > JpegFrameDecoder::kMaxSide) {
    *static_cast<bool*>(too_large) = true;
    gdk_pixbuf_loader_set_size(loader, 1, 1);
  }
}

GdkPixbuf* load_jpeg(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("jpeg", nullptr);
  if (loader == nullptr) return nullptr;
  bool too_large = false;
  // The handler writes to a local variable by address; this holds because the loader is fed,
  // closed and released before the function returns.
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &too_large);
  // Closing is part of loading: it tells the loader that no more data follows, and an image that
  // ends too early can fail only here.
  const bool loaded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()),
                                              bytes.size(), nullptr) &&
                      gdk_pixbuf_loader_close(loader, nullptr);
  // A loader has to be closed before its last reference is dropped, also when the write failed and
  // the close above was skipped.
  if (!loaded) gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = loaded && !too_large ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The loader owns its pixbuf, so a reference is taken before the loader goes; the caller must
  // release it.
  if (pixbuf) g_object_ref(pixbuf);
  g_object_unref(loader);
  return pixbuf;
}

// The pixbuf's pixels as an opaque surface (cairo's native 32-bit pixels).
std::shared_ptr<cairo_surface_t> to_surface(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int source_stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* source = gdk_pixbuf_read_pixels(pixbuf);
  std::shared_ptr<cairo_surface_t> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy);
  // Cairo reports a failed creation through the surface's status and not by a null pointer.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  // Cairo requires a flush before its pixels are touched directly and a dirty mark afterwards, so
  // that it drops what it cached.
  cairo_surface_flush(surface.get());
  unsigned char* target = cairo_image_surface_get_data(surface.get());
  const int target_stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < height; ++y) {
    // Rows are found by each side's own stride, since both may be padded past the last pixel.
    const guchar* in = source + static_cast<std::ptrdiff_t>(y) * source_stride;
    auto* out =
        reinterpret_cast<std::uint32_t*>(target + static_cast<std::ptrdiff_t>(y) * target_stride);
    for (int x = 0; x < width; ++x, in += channels) {
      // Red, green and blue bytes become one 0xFFRRGGBB value: 0x20, 0x60, 0xE0 give 0xFF2060E0. A
      // fourth channel is stepped over and not blended.
      out[x] = 0xFF000000u | (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

}  // namespace

std::optional<std::string> decode_frame_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // Four characters yield three bytes, so this is the full output before padding is taken off.
  std::string bytes(text.size() / 4 * 3, '\0');
  const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                      reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
  if (written < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding's zero bytes as output.
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
  // "YQ==" is written as 3 bytes, of which 2 are padding, leaving the single byte "a".
  bytes.resize(static_cast<std::size_t>(written) - padding);
  return bytes;
}

std::optional<DecodedFrame> JpegFrameDecoder::decode(const EncodedFrame& frame) {
  // Checked before any decoding, so oversized text costs no allocation; the limit also keeps the
  // length within the int that EVP_DecodeBlock takes.
  if (frame.data_base64.size() > kMaxTextBytes) return std::nullopt;
  const auto bytes = decode_frame_base64(frame.data_base64);
  if (!bytes || bytes->empty()) return std::nullopt;
  GdkPixbuf* pixbuf = load_jpeg(*bytes);
  if (pixbuf == nullptr) return std::nullopt;
  std::optional<DecodedFrame> decoded;
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  // The copy loop reads three separate bytes per pixel, so other pixel layouts are refused here.
  const bool eight_bit_rgb = gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB &&
                             gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 &&
                             gdk_pixbuf_get_n_channels(pixbuf) >= 3;
  if (eight_bit_rgb) {
    if (auto surface = to_surface(pixbuf))
      decoded = DecodedFrame{std::move(surface), width, height};
  }
  g_object_unref(pixbuf);
  return decoded;
}

}  // namespace tavolen::app::panes
