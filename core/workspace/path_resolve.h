#pragma once

#include <filesystem>
#include <optional>

namespace tavolen::core::workspace {

// How many symbolic links one resolution may pass through before it is taken
// for a cycle: 15 substitutions succeed, the 16th fails.
inline constexpr int kSymlinkBudget = 16;

// The operating system's canonical form of an existing path (all links, "."
// and ".." resolved); none when the path does not exist or cannot be resolved.
std::optional<std::filesystem::path> real_path(const std::filesystem::path& path);

// The real path of the nearest existing ancestor followed by the names that do
// not exist yet, in order. None when the real path fails, or when a missing
// component is not a plain name (the root, "." or "..") or no ancestor exists.
std::optional<std::filesystem::path> canonicalize_existing(const std::filesystem::path& path);

// The path with every symbolic link on the way replaced by its target;
// components that do not exist stay as they are, so a path can name a file
// still to be created. A ".." is applied to the link-free path built so far,
// exactly as the kernel applies it, so a link target that climbs out of a
// linked directory is followed where it really leads. None when a link cannot
// be read or the budget of link substitutions runs out (a cycle).
std::optional<std::filesystem::path> resolve_symlinks(const std::filesystem::path& path,
                                                      int budget);

// Where a path really leads: its lexical form with links resolved (budget
// kSymlinkBudget), then canonicalised where it exists. None on a link cycle or
// an unreadable link.
std::optional<std::filesystem::path> resolve_real_path(const std::filesystem::path& path);

}  // namespace tavolen::core::workspace
