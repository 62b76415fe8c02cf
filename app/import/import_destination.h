#pragma once

#include <expected>
#include <filesystem>
#include <vector>

#include "base/error.h"

namespace tavolen::app::import {

// Makes an import's destination folder ready without letting it lead out of
// the places the user keeps: the longest existing ancestor of `destination`
// (links resolved) must lie inside one of `allowed_roots` (the vault, the
// space folders), else nothing is created and the import is refused; the
// folders below that ancestor are then created (0777 before the umask), a
// ".." among them refused. Answers the destination as given.
std::expected<std::filesystem::path, base::Error> prepare_import_destination(
    const std::filesystem::path& destination,
    const std::vector<std::filesystem::path>& allowed_roots);

}  // namespace tavolen::app::import
