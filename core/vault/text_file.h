#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "core/error.h"

namespace tavolen::core::vault {

// The whole file as UTF-8 text (links followed). A file that cannot be read
// is its I/O error; bytes that are not well-formed UTF-8 are the I/O error
// "illegal byte sequence".
std::expected<std::string, Error> read_text_file(const std::filesystem::path& path);

}  // namespace tavolen::core::vault
