#pragma once

#include <string>
#include <string_view>

namespace tavolen::acp {

// The text between double quotes as error messages show it: quotes and
// backslashes escaped, line feed, carriage return and tab as \n, \r, \t, NUL
// as \0 and other control bytes as \u{hex}. Bytes that are not UTF-8 are
// shown as \x{hex}.
std::string quoted_form(std::string_view text);

}  // namespace tavolen::acp
