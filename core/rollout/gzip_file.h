#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "core/error.h"

namespace tavolen::core::rollout {

// The file is read through a buffer of this size while it is decoded.
inline constexpr std::size_t kGzipReadBuffer = 32768;

// The decoded bytes of a gzip file (every member, when several are
// concatenated). Damaged data fails with kind invalid-data and zlib's text;
// data that stops inside a member fails with kind unexpected-end-of-file.
std::expected<std::string, IoError> read_gzip_file(const std::filesystem::path& path);

}  // namespace tavolen::core::rollout
