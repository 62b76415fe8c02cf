#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace tavolen::apply_patch {

// The whole file as UTF-8 text. Fails with the system's error, and with
// EILSEQ when the bytes are not well-formed UTF-8.
std::expected<std::string, std::error_code> read_text_file(const std::filesystem::path& path);

}  // namespace tavolen::apply_patch
