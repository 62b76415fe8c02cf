#pragma once

#include <string_view>
#include <vector>

namespace tavolen::apply_patch {

// The lines of a text, as views into it: a line ends after each "\n", and a
// "\r" right before that "\n" goes with the terminator. A final chunk without
// terminator is a line; a final terminator adds no empty line; a lone "\r"
// anywhere else stays in its line. An empty text has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace tavolen::apply_patch
