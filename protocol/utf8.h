#pragma once

#include <cstddef>
#include <string_view>

namespace tavolen::protocol {

// The length in bytes of the well-formed UTF-8 sequence that starts at
// text[offset] (no overlong forms, no surrogates, nothing above U+10FFFF),
// or 0 when the bytes there are not one.
std::size_t utf8_sequence_length(std::string_view text, std::size_t offset);

}  // namespace tavolen::protocol
