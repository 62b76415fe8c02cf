#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavolen::base {

// The first `count` characters (Unicode scalar values) of UTF-8 text, cut on
// a character boundary; a byte that starts no well-formed sequence counts as
// one character.
std::string_view first_chars(std::string_view text, std::size_t count);

// The text itself when it has at most `count` characters; else its first
// `count` characters followed by "…", so a shortened text shows it was cut.
std::string truncate_chars(std::string_view text, std::size_t count);

}  // namespace tavolen::base
