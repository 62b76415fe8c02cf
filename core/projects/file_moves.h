#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/projects/move_report.h"

namespace tavolen::core::projects {

// Where a promoted file came from ("{space}/projects/{project}") and when,
// and the folder every destination must really lie in (links resolved): a
// link already in the library cannot carry a promoted file elsewhere. An
// empty boundary checks nothing.
struct Provenance {
  std::string promoted_from;
  std::string promoted_at;
  std::filesystem::path boundary;
};

// The skip reason of a destination that leads out of the boundary.
inline constexpr std::string_view kDestinationEscapes = "destination escapes the library";

// The text as a relative path that stays inside its base: not empty, no root
// and no ".." component. Invalid-params errors "empty path",
// "absolute path not allowed: {p}" and "path escapes the project root: {p}".
std::expected<std::filesystem::path, Error> validate_relative_path(std::string_view text);

// Bytes under a path, links not followed: a file's size, a folder's sum;
// anything else, and anything unreadable, counts 0.
std::uint64_t path_size(const std::filesystem::path& path);

// Moves one file (rename, else copy and remove) to `destination`, creating
// its parent, and stamps a Markdown file's frontmatter with the provenance.
// True when the file counts as moved; otherwise one skipped entry under the
// name `shown` explains why.
bool move_file_with_provenance(const std::filesystem::path& source,
                               const std::filesystem::path& destination, const std::string& shown,
                               const Provenance& provenance, std::vector<SkippedMove>& skipped);

// Moves a folder's files and sub-folders into `destination` (merging into an
// existing folder), leaving links and special files where they are with a
// skipped entry each; removes the source folder when it ends up empty.
// Returns the number of files moved.
std::size_t move_dir_with_provenance(const std::filesystem::path& source,
                                     const std::filesystem::path& destination,
                                     const std::filesystem::path& relative,
                                     const Provenance& provenance,
                                     std::vector<SkippedMove>& skipped);

}  // namespace tavolen::core::projects
