/*
 * Walks bytes one code point at a time with ICU, either to repair ill-formed UTF-8 or to test for
 * white space.
 */
#include "core/model_client/utf8_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace tavolen::core::model_client {

std::string lossy_utf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::string text;
  text.reserve(bytes.size());
  std::int32_t offset = 0;
  while (offset < length) {
    const std::int32_t start = offset;
    UChar32 c = 0;
    U8_NEXT(data, offset, length, c);
    // U8_NEXT gives a negative value for an ill-formed sequence and moves the offset past it, so
    // the loop still advances.
    if (c < 0) {
      text += "\xEF\xBF\xBD";
    } else {
      text.append(bytes.substr(static_cast<std::size_t>(start),
                               static_cast<std::size_t>(offset - start)));
    }
  }
  return text;
}

// True for empty text; an ill-formed sequence counts as content, so it makes the text not blank.
bool is_blank(std::string_view text) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t offset = 0;
  while (offset < length) {
    UChar32 c = 0;
    U8_NEXT(data, offset, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) return false;
  }
  return true;
}

}  // namespace tavolen::core::model_client
