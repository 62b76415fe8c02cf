#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavolen::core::files {

// Decodes standard Base64 (the "+/" alphabet with "=" padding to a whole
// group of four), strictly: no white space, no missing or misplaced
// padding. The error (invalid params) says what is wrong and where.
std::expected<std::string, base::Error> decode_base64(std::string_view text);

// Encodes bytes as standard Base64 with "=" padding.
std::string encode_base64(std::string_view bytes);

}  // namespace tavolen::core::files
