#pragma once

#include <string>
#include <string_view>

namespace tavolen::core::spaces {

// The slug rule of spaces, projects, skills, flavors and workflows: ASCII
// letters (lower-cased) and digits stay, every other character becomes "-",
// runs of "-" collapse to one and are trimmed from both ends; nothing left
// gives "space". A slug slugifies to itself, and one is always a plain name
// ("a"-"z", "0"-"9" and single inner "-").
std::string slugify(std::string_view text);

}  // namespace tavolen::core::spaces
