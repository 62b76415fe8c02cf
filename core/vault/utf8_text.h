#pragma once

#include <string>
#include <string_view>

namespace tavolen::core::vault {

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each maximal ill-formed subsequence replaced by
// U+FFFD. Paths are byte strings on Linux; this is how they are shown and stored
// as text.
std::string to_lossy_utf8(std::string_view bytes);

}  // namespace tavolen::core::vault
