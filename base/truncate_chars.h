#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavolen::base {

// The first `count` characters (Unicode scalar values) of UTF-8 text, cut on
// a character boundary; a byte that starts no well-formed sequence counts as
// one character.
std::string_view first_chars(std::string_view text, std::size_t count);

// The longest start of UTF-8 text that takes at most `budget` bytes and ends
// on a character boundary: a well-formed sequence the budget would split is
// left out whole. A byte that starts no well-formed sequence is a character of
// its own, so ill-formed input never costs more than the split sequence.
std::string_view first_bytes(std::string_view text, std::size_t budget);

// The same cut taken from the end: the longest end of the text that takes at
// most `budget` bytes and starts on a character boundary.
std::string_view last_bytes(std::string_view text, std::size_t budget);

// The text itself when it has at most `count` characters; else its first
// `count` characters followed by "…", so a shortened text shows it was cut.
std::string truncate_chars(std::string_view text, std::size_t count);

}  // namespace tavolen::base
