#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavolen::testing {

// The bytes of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Replaces a file's bytes with `text`, creating the file; a file that cannot
// be written fails the running test.
void write_file(const std::filesystem::path& path, std::string_view text);

}  // namespace tavolen::testing
