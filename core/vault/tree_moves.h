#pragma once

#include <filesystem>
#include <string>

namespace tavolen::core::vault {

// The tree moves the layout migrations share. None reports a failure: a step
// that fails is skipped and the rest goes on, so what could not be moved
// stays where it was. Directories are made with their missing parents.

// Whether metadata can be read at `path`, links followed (a dangling link
// does not exist).
bool path_exists(const std::filesystem::path& path);

// Makes `dir` with its missing parents (0777 before the umask); a failure is
// ignored.
void make_directories_quietly(const std::filesystem::path& dir);

// Moves everything below `src` into `dst`, never replacing an entry that is
// already there (a colliding file stays in `src`). A symbolic link is moved
// as a link. `src` itself stays; follow with remove_empty_dirs.
void merge_move_no_overwrite(const std::filesystem::path& src, const std::filesystem::path& dst);

// Moves everything below `src` into `dst`, giving a taken file name the next
// free "-2", "-3", ... name (unique_destination).
void merge_move_renaming(const std::filesystem::path& src, const std::filesystem::path& dst);

// Removes the empty directories of the tree at `dir`, deepest first, then
// `dir` itself when it has become empty. Links are not followed.
void remove_empty_dirs(const std::filesystem::path& dir);

// `dir`/`name` when nothing is there, else the first free "stem-N.ext"
// (N = 2, 3, ...): report.md gives report-2.md, .notes gives .notes-2,
// a.tar.gz gives a.tar-2.gz.
std::filesystem::path unique_destination(const std::filesystem::path& dir, const std::string& name);

// Moves one entry: a rename, or, when renaming fails (across file systems),
// a copy followed by removing the source. A copy that fails removes what it
// wrote, so no torn file is left beside the source. Returns whether the
// entry is now at `to`.
bool move_entry(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tavolen::core::vault
