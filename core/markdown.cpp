#include "core/markdown.h"

#include <unicode/uchar.h>

#include <cstdint>

namespace tavolen::core::markdown {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kOpeningLine = "---\n";
constexpr std::string_view kClosingMarker = "\n---";

// A decoded code point and the number of bytes it took; length 0 when the
// bytes at the front are not well-formed UTF-8.
struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;
};

Decoded decode_front(std::string_view text) {
  if (text.empty()) return {};
  const auto lead = static_cast<std::uint8_t>(text[0]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return {};
  }
  if (text.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[i]);
    if ((next & 0xC0) != 0x80) return {};
    value = (value << 6) | (next & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
  return {value, length};
}

// The length of the code point that ends the text, when it is well formed.
Decoded decode_back(std::string_view text) {
  for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
    const Decoded decoded = decode_front(text.substr(text.size() - length));
    if (decoded.length == length) return decoded;
  }
  return {};
}

}  // namespace

bool is_white_space(char32_t c) {
  return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

std::string_view trim_leading_white_space(std::string_view text) {
  for (;;) {
    const Decoded decoded = decode_front(text);
    if (decoded.length == 0 || !is_white_space(decoded.code_point)) return text;
    text.remove_prefix(decoded.length);
  }
}

std::string_view trim_white_space(std::string_view text) {
  text = trim_leading_white_space(text);
  for (;;) {
    const Decoded decoded = decode_back(text);
    if (decoded.length == 0 || !is_white_space(decoded.code_point)) return text;
    text.remove_suffix(decoded.length);
  }
}

FrontmatterSplit split_frontmatter(std::string_view text) {
  std::string_view document = text;
  if (document.starts_with(kByteOrderMark)) document.remove_prefix(kByteOrderMark.size());
  if (!document.starts_with(kOpeningLine)) return {std::nullopt, std::string(document)};

  const std::string_view rest = document.substr(kOpeningLine.size());
  const std::size_t close = rest.find(kClosingMarker);
  if (close == std::string_view::npos) return {std::nullopt, std::string(document)};

  std::string_view body = rest.substr(close + kClosingMarker.size());
  if (body.starts_with('\n')) body.remove_prefix(1);
  return {std::string(rest.substr(0, close)), std::string(trim_leading_white_space(body))};
}

}  // namespace tavolen::core::markdown
