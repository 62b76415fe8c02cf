/*
 * Trims by decoding one code point at a time from either end and narrowing the view, so results
 * point into the caller's bytes and nothing is copied.
 */
#include "base/white_space.h"

#include <unicode/uchar.h>

#include "base/utf8.h"

namespace tavolen::base {

bool is_white_space(char32_t code_point) {
  return u_isUWhiteSpace(static_cast<UChar32>(code_point)) != 0;
}

std::string_view trim_leading_white_space(std::string_view text) {
  while (!text.empty()) {
    const Utf8Step first = utf8_decode_at(text, 0);
    // The sign test comes first: cast to char32_t, a negative marker would become a huge code
    // point.
    if (first.code_point < 0 || !is_white_space(static_cast<char32_t>(first.code_point))) break;
    text.remove_prefix(first.length);
  }
  return text;
}

std::string_view trim_trailing_white_space(std::string_view text) {
  while (!text.empty()) {
    const Utf8Step last = utf8_decode_last(text);
    if (last.code_point < 0 || !is_white_space(static_cast<char32_t>(last.code_point))) break;
    text.remove_suffix(last.length);
  }
  return text;
}

bool is_blank(std::string_view text) { return trim_leading_white_space(text).empty(); }

std::string_view trim_white_space(std::string_view text) {
  return trim_trailing_white_space(trim_leading_white_space(text));
}

}  // namespace tavolen::base
