#pragma once

#include <string>
#include <string_view>

namespace tavolen::core::model_client {

// The bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD, so
// that text read from a peer can always be written as JSON.
std::string lossy_utf8(std::string_view bytes);

// Whether the text holds nothing but Unicode white space.
bool is_blank(std::string_view text);

}  // namespace tavolen::core::model_client
