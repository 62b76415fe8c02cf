#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/import/import_result.h"
#include "base/error.h"

namespace tavolen::app::import {

// Copies the given files and folders (paths used as given) into
// `destination`, an existing directory: never moving, never overwriting (a
// taken name gets a numbered variant), folders with their structure. What
// must not be imported is skipped with a reason; an I/O error of a copy, a
// folder creation or a folder walk ends the import with that error, prefixed
// by "cannot import <entry>: ", and removes what the import had copied
// (a half-copied tree is worse than none: the user imports again).
std::expected<ImportResult, base::Error> import_paths_to(const std::vector<std::string>& paths,
                                                         const std::filesystem::path& destination);

// Whether the folder is the destination or one of its ancestors, both
// canonicalised and compared component by component; false when either
// cannot be canonicalised.
bool contains_vault(const std::filesystem::path& folder, const std::filesystem::path& destination);

// The final name of a path as given ("b" for "/a/b/" and "/a/b/."); none for
// "/", "." and "..".
std::optional<std::string> final_name(const std::filesystem::path& path);

// The entries of a folder as full paths, in the order the listing returns
// them; entries the listing cannot read are left out. Fails with the
// listing's error.
std::expected<std::vector<std::string>, base::Error> folder_entries(
    const std::filesystem::path& folder);

}  // namespace tavolen::app::import
