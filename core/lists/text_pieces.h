#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Splitting text into pieces. Pieces returned as views point into the input,
// which must outlive them. White space is Unicode White_Space.
namespace tavolen::core::lists {

// The maximal runs of characters that are not white space.
std::vector<std::string_view> collect_split_pieces(std::string_view text);

// The pieces between occurrences of `separator`; empty pieces are dropped.
std::vector<std::string_view> collect_nonempty_pieces(std::string_view text, char separator);

// The maximal runs of ASCII letters and digits; every other character,
// non-ASCII letters included, separates.
std::vector<std::string_view> collect_alnum_words(std::string_view text);

// The parts between ";": each trimmed, then stripped of every "." at its end
// (white space that then ends it stays); parts left empty are dropped.
std::vector<std::string_view> collect_semicolon_clauses(std::string_view text);

// The parts between single blanks, empty parts kept, each passed through
// `normalize(part, is_first_part)`.
std::vector<std::string> collect_title_cased_words(
    std::string_view text, const std::function<std::string(std::string_view, bool)>& normalize);

// The parts between "-", empty parts kept, each passed through
// `lowercase(part, flag)` with the caller's flag for the first part and false
// for the later ones.
std::vector<std::string> collect_title_cased_hyphen_parts(
    std::string_view text, bool first_flag,
    const std::function<std::string(std::string_view, bool)>& lowercase);

// The non-empty parts between "-" or "_", each with its first character
// upper-cased by Unicode's full mapping and the rest kept.
std::vector<std::string> collect_name_words(std::string_view text);

}  // namespace tavolen::core::lists
