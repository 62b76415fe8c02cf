#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tavolen::core::spaces {

// The root folder of a space: its stored path when present and not empty,
// else the spaces root joined with the slug. The caller has checked that the
// slug is a plain name.
std::filesystem::path space_root_from(const std::optional<std::string>& stored_path,
                                      const std::filesystem::path& spaces_root,
                                      std::string_view slug);

// The profile document of a folder: "space.md", else the legacy
// "overview.md", else ".tavolen/project.md", each when it exists; else
// "project.md" in the folder (which then fails to read).
std::filesystem::path space_profile_path(const std::filesystem::path& folder);

// Creates the folder's ".tavolen", ".tavolen/tasks/.archive" and
// ".tavolen/memory" directories, each with missing parents.
std::expected<void, Error> ensure_space_layout(const std::filesystem::path& folder);

// True when the path is an existing directory (links followed).
bool is_existing_directory(const std::filesystem::path& path);

// True when something exists at the path (links followed).
bool path_exists(const std::filesystem::path& path);

// Creates the directory with missing parents; an existing one is fine.
std::expected<void, Error> make_directories(const std::filesystem::path& path);

}  // namespace tavolen::core::spaces
