#include "base/white_space.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace tavolen::base {
namespace {

const std::uint8_t* bytes(std::string_view text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

// The code point at the front, or a negative value when the bytes there are
// not well-formed UTF-8; `length` receives the bytes it took.
UChar32 decode_front(std::string_view text, std::int32_t& length) {
  std::int32_t offset = 0;
  UChar32 code_point = 0;
  U8_NEXT(bytes(text), offset, static_cast<std::int32_t>(text.size()), code_point);
  length = offset;
  return code_point;
}

UChar32 decode_back(std::string_view text, std::int32_t& length) {
  std::int32_t offset = static_cast<std::int32_t>(text.size());
  UChar32 code_point = 0;
  U8_PREV(bytes(text), 0, offset, code_point);
  length = static_cast<std::int32_t>(text.size()) - offset;
  return code_point;
}

}  // namespace

bool is_white_space(char32_t code_point) {
  return u_isUWhiteSpace(static_cast<UChar32>(code_point)) != 0;
}

std::string_view trim_leading_white_space(std::string_view text) {
  while (!text.empty()) {
    std::int32_t length = 0;
    const UChar32 code_point = decode_front(text, length);
    if (code_point < 0 || !is_white_space(static_cast<char32_t>(code_point))) break;
    text.remove_prefix(static_cast<std::size_t>(length));
  }
  return text;
}

std::string_view trim_trailing_white_space(std::string_view text) {
  while (!text.empty()) {
    std::int32_t length = 0;
    const UChar32 code_point = decode_back(text, length);
    if (code_point < 0 || !is_white_space(static_cast<char32_t>(code_point))) break;
    text.remove_suffix(static_cast<std::size_t>(length));
  }
  return text;
}

bool is_blank(std::string_view text) { return trim_leading_white_space(text).empty(); }

std::string_view trim_white_space(std::string_view text) {
  return trim_trailing_white_space(trim_leading_white_space(text));
}

}  // namespace tavolen::base
