#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jsonrpc/record_reader.h"

namespace tavolen::core::files {

// Operating-system clutter that the file tree never shows: the fixed names
// of other systems' metadata files, and every name of two bytes or more that
// begins with "._". Exact and case-sensitive.
bool is_os_junk(std::string_view name);

// One entry of a directory listing as the file tree shows it.
struct TreeEntry {
  std::string name;  // invalid UTF-8 replaced by U+FFFD
  std::string path;  // the listed directory joined with the name, likewise
  bool is_dir = false;
  bool has_children = false;
  std::optional<std::uint64_t> created_ms;  // none where the file system keeps no birth time
  std::optional<std::uint64_t> modified_ms;
};

// The directory's entries one level deep, clutter left out, directories
// first and each group in byte order of the names. A directory that cannot
// be listed has no entries; an entry that fails while being read is skipped.
std::vector<TreeEntry> list_tree(const std::filesystem::path& directory);

// {"created", "hasChildren", "kind", "modified", "name", "path"}.
jsonrpc::Value to_json(const TreeEntry& entry);

}  // namespace tavolen::core::files
