/*
 * Checks, decodes, repairs and writes UTF-8 over byte views, keeping no state between calls.
 * Validation combines a word-wise ASCII skip with a hand-written sequence check, while lossy
 * conversion and counting step through ICU's decoder, which marks bad bytes with a negative code
 * point. Those two walks advance by the length each step returns, so a step must take at least one
 * byte for the loop to end.
 */
#include "base/utf8.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tavolen::base {

// offset must lie inside text, since the lead byte is read before any length check.
std::size_t utf8_sequence_length(std::string_view text, std::size_t offset) {
  const auto lead = static_cast<unsigned char>(text[offset]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // The second byte's range narrows after some leads to exclude overlong
  // forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2;
  else if (lead == 0xE0) {
    length = 3;
    low = 0xA0;
  } else if (lead == 0xED) {
    length = 3;
    high = 0x9F;
  } else if (lead >= 0xE1 && lead <= 0xEF)
    length = 3;
  else if (lead == 0xF0) {
    length = 4;
    low = 0x90;
  } else if (lead == 0xF4) {
    length = 4;
    high = 0x8F;
  } else if (lead >= 0xF1 && lead <= 0xF3)
    length = 4;
  else
    return 0;
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (offset + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(text[offset + k]);
    // Only the second byte has the narrowed range. For E0 80 80, low is A0, so 80 fails and the
    // result is 0.
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

bool is_valid_utf8(std::string_view bytes) {
  // Runs of ASCII are skipped a machine word at a time: most text checked
  // (patched files, transcripts, protocol frames) is mostly ASCII.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    std::uint64_t word;
    while (offset + sizeof word <= bytes.size()) {
      std::memcpy(&word, bytes.data() + offset, sizeof word);
      // The word may still begin with ASCII; the sequence check below then steps over it byte by
      // byte.
      if ((word & kHighBits) != 0) break;
      offset += sizeof word;
    }
    // The word loop can stop exactly at the end, where the call below would read past the view.
    if (offset == bytes.size()) break;
    const std::size_t length = utf8_sequence_length(bytes, offset);
    if (length == 0) return false;
    offset += length;
  }
  return true;
}

Utf8Step utf8_decode_at(std::string_view text, std::size_t offset) {
  constexpr std::size_t kLongestSequence = 4;
  const std::string_view window = text.substr(offset, kLongestSequence);
  const auto* data = reinterpret_cast<const std::uint8_t*>(window.data());
  std::int32_t taken = 0;
  UChar32 code_point = 0;
  // U8_NEXT consumes one maximal ill-formed subpart when the bytes are bad.
  // NOLINTNEXTLINE(bugprone-inc-dec-in-conditions): the increment is inside ICU's macro
  U8_NEXT(data, taken, static_cast<std::int32_t>(window.size()), code_point);
  return {code_point, static_cast<std::size_t>(taken)};
}

// text must not be empty, because U8_PREV reads a byte before it compares start with the lower
// bound. It moves start back over the sequence: for "a" followed by C3 A9, start goes from 3 to 1,
// giving length 2.
Utf8Step utf8_decode_last(std::string_view text) {
  constexpr std::size_t kLongestSequence = 4;
  const std::string_view window =
      text.substr(text.size() - std::min(text.size(), kLongestSequence));
  const auto* data = reinterpret_cast<const std::uint8_t*>(window.data());
  std::int32_t start = static_cast<std::int32_t>(window.size());
  UChar32 code_point = 0;
  U8_PREV(data, 0, start, code_point);
  return {code_point, window.size() - static_cast<std::size_t>(start)};
}

std::string to_lossy_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t offset = 0; offset < bytes.size();) {
    const Utf8Step step = utf8_decode_at(bytes, offset);
    if (step.code_point < 0) {
      // The result can outgrow the reserved size: one bad byte becomes three.
      text += "\xEF\xBF\xBD";
    } else {
      text.append(bytes.substr(offset, step.length));
    }
    offset += step.length;
  }
  return text;
}

std::size_t utf8_scalar_count(std::string_view bytes) {
  std::size_t count = 0;
  for (std::size_t offset = 0; offset < bytes.size(); ++count) {
    offset += utf8_decode_at(bytes, offset).length;
  }
  return count;
}

void append_utf8(std::string& out, char32_t code_point) {
  const auto c = static_cast<std::uint32_t>(code_point);
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace tavolen::base
