#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

namespace tavolen::apply_patch {

// No limit on the size of a file read.
inline constexpr std::uint64_t kNoReadLimit = std::numeric_limits<std::uint64_t>::max();

// The error of a read refused because the path names no regular file (a
// FIFO, a socket, a device): "not a regular file".
std::error_code not_regular_file_error();

// The whole file as UTF-8 text. Fails with the system's error, with EISDIR
// for a directory, `not_regular_file_error` for anything else that is not a
// regular file (opened without blocking, so a FIFO never stalls the caller),
// EFBIG when the file holds more than `max_bytes` (judged before reading),
// and EILSEQ when the bytes are not well-formed UTF-8.
std::expected<std::string, std::error_code> read_text_file(const std::filesystem::path& path,
                                                           std::uint64_t max_bytes = kNoReadLimit);

// The same for the file opened beneath `directory` (base::open_beneath).
std::expected<std::string, std::error_code> read_text_file_beneath(
    int directory, const std::filesystem::path& relative, std::uint64_t max_bytes = kNoReadLimit);

}  // namespace tavolen::apply_patch
