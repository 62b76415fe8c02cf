#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavolen::app {

// Whether two directory texts name the same directory as written: equal
// bytes, or equal component by component, so that a trailing separator,
// repeated separators and "." components make no difference. Symbolic links
// are not resolved.
bool same_path_text(std::string_view a, std::string_view b);

// A path as text for the interface and the configuration file: its bytes,
// with invalid UTF-8 sequences replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace tavolen::app
