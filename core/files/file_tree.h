#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/files/file_results.h"

namespace tavolen::core::files {

// Operating-system clutter that the file tree never shows: the fixed names
// of other systems' metadata files, and every name of two bytes or more that
// begins with "._". Exact and case-sensitive.
bool is_os_junk(std::string_view name);

// One entry of a directory listing as the file tree shows it.
using TreeEntry = protocol::FileTreeEntry;

// The directory's entries one level deep, clutter left out, directories
// first and each group in byte order of the names. A directory that cannot
// be listed has no entries; an entry that fails while being read is skipped.
std::vector<TreeEntry> list_tree(const std::filesystem::path& directory);

}  // namespace tavolen::core::files
