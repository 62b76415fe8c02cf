#pragma once

#include <string>
#include <string_view>

namespace tavolen::base {

// A slug of the text: ASCII letters (lower-cased) and digits stay, every
// other character (a multi-byte UTF-8 sequence or a stray byte counts as
// one) becomes "-", runs of "-" collapse to one and are trimmed from both
// ends; `fallback` when nothing is left. A slug slugifies to itself, and one
// is always a plain name ("a"-"z", "0"-"9" and single inner "-").
std::string slugify(std::string_view text, std::string_view fallback);

}  // namespace tavolen::base
