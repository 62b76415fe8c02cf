#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavolen::base {

// The length in bytes of the well-formed UTF-8 sequence that starts at
// text[offset] (no overlong forms, no surrogates, nothing above U+10FFFF),
// or 0 when the bytes there are not one.
std::size_t utf8_sequence_length(std::string_view text, std::size_t offset);

// What one step of decoding at an offset finds: the code point of the
// well-formed sequence there, or a negative value when the bytes are
// ill-formed, and the bytes taken (one maximal ill-formed subpart when bad).
struct Utf8Step {
  std::int32_t code_point = 0;
  std::size_t length = 0;
};

// Decodes the sequence at text[offset] (offset < text.size()). Offsets and
// lengths are byte counts of any size: only the sequence itself, at most four
// bytes, is handed to the 32-bit decoder.
Utf8Step utf8_decode_at(std::string_view text, std::size_t offset);

// The code point of the well-formed sequence that ends text (its last at most
// four bytes), or a negative value, with the bytes it takes.
Utf8Step utf8_decode_last(std::string_view text);

// Appends the UTF-8 form of one code point (at most U+10FFFF). A surrogate
// is encoded as it stands; callers that read escapes refuse those first.
void append_utf8(std::string& out, char32_t code_point);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each maximal ill-formed subpart replaced by
// U+FFFD: how byte strings from outside (paths, peer bodies) become text that
// can always be shown, stored and written as JSON.
std::string to_lossy_utf8(std::string_view bytes);

// The number of Unicode scalar values in the text, as limits on text length
// count them; each maximal ill-formed subpart counts as one (the U+FFFD that
// to_lossy_utf8 would put in its place).
std::size_t utf8_scalar_count(std::string_view bytes);

}  // namespace tavolen::base
