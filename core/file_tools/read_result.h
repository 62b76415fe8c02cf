#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tavolen::core::file_tools {

// The characters `text` takes once written as a JSON string (quotes left
// out), counted the way the system's writers escape it: quote and reverse
// solidus two, the short control escapes two, every other control character
// six; NEL, U+2028 and U+2029 six (the transcript's writer escapes them).
// Other characters count their UTF-8 bytes.
std::uint64_t escaped_length(std::string_view text);

// What fs_read hands the model for a file's text: {"content": text} while
// the escaped text stays within `max_chars`. A longer one (a file of NULs
// grows sixfold) is cut at a character boundary to the longest prefix that
// stays within it, and "truncated" says how much of the file was left out.
nlohmann::json read_result(std::string text, std::uint64_t max_chars);

}  // namespace tavolen::core::file_tools
