#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/panes/frame_pipeline.h"

namespace tavolen::app::panes {

// Decodes screencast frames: standard Base64 text of a JPEG image, read with
// gdk-pixbuf into an opaque image surface. Text over `max_text_bytes` or an
// image larger than `max_side` pixels either way is not decoded.
class JpegFrameDecoder final : public FrameDecoder {
 public:
  static constexpr std::size_t kMaxTextBytes = 64 << 20;
  static constexpr int kMaxSide = 16384;

  std::optional<DecodedFrame> decode(const EncodedFrame& frame) override;
};

// Standard Base64 ("=" padded) to bytes; nothing when the text is not that.
std::optional<std::string> decode_frame_base64(std::string_view text);

}  // namespace tavolen::app::panes
