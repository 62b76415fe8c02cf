#pragma once

#include <filesystem>

namespace tavolen::core::workspace {

// The lexical form of a path, without consulting the file system: "." is
// dropped, ".." removes the component before it (nothing at the root or at
// the start of a relative path), separators are single.
// "a/./b/../c" -> "a/c", "/.." -> "/", "../x" -> "x".
std::filesystem::path normalize_path(const std::filesystem::path& path);

// The canonical absolute form of a path whose tail may not exist yet: the
// real path of its nearest existing ancestor followed by the missing names,
// normalised. When no ancestor resolves, the path's lexical form.
std::filesystem::path canonicalize_best_effort(const std::filesystem::path& path);

}  // namespace tavolen::core::workspace
