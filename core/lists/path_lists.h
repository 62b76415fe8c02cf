#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/spaces/spaces_manager.h"
#include "core/workspace/workspace_state.h"

// Lists of paths and directory entries.
namespace tavolen::core::lists {

// Each root in its lexical normal form.
std::vector<std::filesystem::path> collect_normalized_roots(
    const std::vector<std::filesystem::path>& roots);

// Each requested path resolved in the workspace; the first refusal is the
// result (a Denied error shown by the refusal's text), and what was resolved
// before it is dropped.
std::expected<std::vector<std::filesystem::path>, Error> try_collect_resolved_patch_paths(
    const workspace::WorkspaceState& state, const std::vector<std::string>& requested);

// Removes, in place, every root that really leads outside the state's reach.
void retain_roots(const workspace::WorkspaceState& state,
                  std::vector<std::filesystem::path>& roots);

// Appends the root folder of every listed space, in listing order.
std::expected<void, Error> collect_fs_resolve_matches(std::vector<std::filesystem::path>& roots,
                                                      const spaces::SpacesManager& spaces);

// One directory's entries in the order the system lists them: the name as
// text (invalid UTF-8 shown as U+FFFD) with "/" after a directory. Hidden
// names (leading ".") and unreadable entries are left out; a link is never a
// directory here, and an entry whose type cannot be read has no "/". Fails
// only when the directory cannot be opened.
std::expected<std::vector<std::string>, Error> collect_dir_entries(
    const std::filesystem::path& directory);

}  // namespace tavolen::core::lists
