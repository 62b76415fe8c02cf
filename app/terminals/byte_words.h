#pragma once

#include <cstdint>
#include <cstring>

namespace tavolen::app::terminals {

// Terminal output is mostly printable ASCII; the scans for runs of it look
// at eight bytes at a time and stop on the word that holds anything else.
inline constexpr std::uint64_t kEachByte = 0x0101010101010101ull;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

inline std::uint64_t word_at(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Whether a byte of the word is below 0x20 (a C0 control). The lowest such
// byte borrows from no other, so its high bit shows; a higher byte flagged by
// a borrow only ever adds to a true answer.
inline bool has_control_byte(std::uint64_t word) {
  return ((word - 0x20 * kEachByte) & ~word & kHighBits) != 0;
}

// Whether every byte is printable ASCII, 0x20 to 0x7e: none below 0x20, none
// with its high bit, and none that becomes 0x80 when one is added (0x7f).
inline bool all_printable_ascii(std::uint64_t word) {
  return ((word | (word - 0x20 * kEachByte) | (word + kEachByte)) & kHighBits) == 0;
}

}  // namespace tavolen::app::terminals
