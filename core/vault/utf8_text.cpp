/*
 * Checks and repairs UTF-8 by taking one sequence at a time off the front of the input. Both
 * public functions loop over scan_front: validation stops at the first ill-formed sequence, while
 * the lossy conversion replaces it and continues after it. They call it only while bytes remain,
 * since it reads the first one unconditionally.
 */
#include "core/vault/utf8_text.h"

#include <cstdint>

namespace tavolen::core::vault {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence at the front (1 to 4), or, when it is
// ill-formed, 0 and the length of its maximal subpart in `skip` (at least 1).
struct Scan {
  std::size_t valid_length = 0;
  std::size_t skip = 1;
};

Scan scan_front(std::string_view bytes) {
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  if (lead < 0x80) return {1, 1};
  std::size_t continuations = 0;
  std::uint8_t first_low = 0x80;
  std::uint8_t first_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    // The narrower second-byte ranges exclude overlong forms (after E0 and F0), surrogates (after
    // ED) and values above U+10FFFF (after F4).
    if (lead == 0xE0) first_low = 0xA0;
    if (lead == 0xED) first_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    if (lead == 0xF0) first_low = 0x90;
    if (lead == 0xF4) first_high = 0x8F;
  } else {
    return {0, 1};
  }
  std::size_t taken = 1;
  for (std::size_t i = 0; i < continuations; ++i, ++taken) {
    if (taken >= bytes.size()) return {0, taken};
    const auto next = static_cast<std::uint8_t>(bytes[taken]);
    const std::uint8_t low = i == 0 ? first_low : 0x80;
    const std::uint8_t high = i == 0 ? first_high : 0xBF;
    // The offending byte is not counted, so it is scanned again as a possible start: E2 82 41
    // gives skip 2, then "A".
    if (next < low || next > high) return {0, taken};
  }
  return {taken, taken};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const Scan scan = scan_front(bytes);
    if (scan.valid_length == 0) return false;
    bytes.remove_prefix(scan.valid_length);
  }
  return true;
}

std::string to_lossy_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const Scan scan = scan_front(bytes);
    if (scan.valid_length == 0) {
      text += kReplacement;
    } else {
      text += bytes.substr(0, scan.valid_length);
    }
    bytes.remove_prefix(scan.skip);
  }
  return text;
}

}  // namespace tavolen::core::vault
