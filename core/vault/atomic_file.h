#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace tavolen::core::vault {

// Replaces (or creates) the file at `target` so that readers see either the
// old content or the whole new one, never a torn file (base::replace_file).
std::expected<void, Error> write_file_atomically(const std::filesystem::path& target,
                                                 std::string_view bytes);

// Puts a complete file with the bytes at `target` only when nothing has that
// name yet (a dangling symbolic link counts as taken). Returns true when the
// file was created and false when the name was taken; never overwrites.
std::expected<bool, Error> create_file_if_absent(const std::filesystem::path& target,
                                                 std::string_view bytes);

}  // namespace tavolen::core::vault
