#pragma once

#include <string_view>

namespace tavolen::base {

// True for the code points with the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// The UTF-8 text without leading Unicode white space. Bytes that are not
// well-formed UTF-8 are not white space and end the trim.
std::string_view trim_leading_white_space(std::string_view text);

// The UTF-8 text without trailing Unicode white space.
std::string_view trim_trailing_white_space(std::string_view text);

// True when the text is well-formed UTF-8 holding nothing but white space
// (the empty text included).
bool is_blank(std::string_view text);

// The UTF-8 text without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace tavolen::base
