#pragma once

#include <filesystem>
#include <system_error>

namespace tavolen::testing {

// Puts a plain file at `path`, for tests of what fails when a directory is
// wanted there. Returns the error that making a directory at `path` then
// meets: none means the file is not in the way, which such a test must check.
[[nodiscard]] std::error_code put_file_in_the_way(const std::filesystem::path& path);

}  // namespace tavolen::testing
