#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavolen::runtime {

// Full Unicode lower-casing of UTF-8 text (root locale); ill-formed bytes
// become U+FFFD first.
std::string to_lower_unicode(std::string_view text);

// True for a word character: a code point with the Alphabetic property or of
// a numeric category (decimal digit, letter number, other number).
bool is_word_character(char32_t code_point);

// The maximal runs of word characters of UTF-8 text, in order, with repeats;
// everything else (white space, punctuation, symbols, "_", "-", quotes)
// separates words. Ill-formed bytes separate words too.
std::vector<std::string> split_words(std::string_view text);

}  // namespace tavolen::runtime
