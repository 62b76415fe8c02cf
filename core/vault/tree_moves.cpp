/*
 * Moves and cleans up directory trees with calls that take an error code instead of throwing. Both
 * merges walk the source recursively, recreate its directories at the destination and pass
 * everything else to move_entry; they differ in what happens to a taken name. Emptied source
 * directories stay until remove_empty_dirs is called.
 */
#include "core/vault/tree_moves.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>
#include <vector>

namespace tavolen::core::vault {

namespace fs = std::filesystem;

namespace {

bool is_real_directory(const fs::path& path) {
  std::error_code error;
  // symlink_status does not follow links, so a link to a directory is handled as a single entry
  // and never descended into.
  return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

// The entries of `dir` in listing order; none when it cannot be read.
std::vector<fs::path> entries_of(const fs::path& dir) {
  // The listing is completed before the callers move or remove anything, because changing a
  // directory during iteration may skip or repeat entries.
  std::vector<fs::path> entries;
  std::error_code error;
  fs::directory_iterator it(dir, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    entries.push_back(it->path());
  }
  return entries;
}

}  // namespace

bool path_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::status(path, error));
}

void make_directories_quietly(const fs::path& dir) {
  std::error_code ignored;
  fs::create_directories(dir, ignored);
}

bool move_entry(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  if (!error) return true;
  // The copy reads through a symbolic link.
  fs::copy(from, to, fs::copy_options::recursive, error);
  if (error) {
    std::error_code ignored;
    fs::remove_all(to, ignored);
    return false;
  }
  // A source that cannot be removed does not change the result, which tells only about the
  // destination.
  fs::remove_all(from, error);
  return true;
}

void merge_move_no_overwrite(const fs::path& src, const fs::path& dst) {
  for (const fs::path& from : entries_of(src)) {
    const fs::path to = dst / from.filename();
    if (is_real_directory(from)) {
      merge_move_no_overwrite(from, to);
      continue;
    }
    if (path_exists(to)) continue;
    make_directories_quietly(to.parent_path());
    move_entry(from, to);
  }
}

void merge_move_renaming(const fs::path& src, const fs::path& dst) {
  for (const fs::path& from : entries_of(src)) {
    if (is_real_directory(from)) {
      // Directories with equal names are merged; only the entries inside them get numbered.
      merge_move_renaming(from, dst / from.filename());
      continue;
    }
    make_directories_quietly(dst);
    move_entry(from, unique_destination(dst, from.filename().string()));
  }
}

void remove_empty_dirs(const fs::path& dir) {
  for (const fs::path& entry : entries_of(dir)) {
    if (is_real_directory(entry)) remove_empty_dirs(entry);
  }
  // A plain directory removal: only an empty directory goes (never a link).
  ::rmdir(dir.c_str());
}

fs::path unique_destination(const fs::path& dir, const std::string& name) {
  if (!path_exists(dir / name)) return dir / name;
  const auto dot = name.rfind('.');
  // A dot at position 0 starts a hidden name and not an extension. For "a." the stem is "a" and
  // the extension ".", giving "a-2.".
  const bool has_extension = dot != std::string::npos && dot != 0 && name != "..";
  const std::string stem = has_extension ? name.substr(0, dot) : name;
  const std::string extension = has_extension ? name.substr(dot) : std::string();
  for (unsigned long n = 2;; ++n) {
    fs::path candidate = dir / fmt::format("{}-{}{}", stem, n, extension);
    if (!path_exists(candidate)) return candidate;
  }
}

}  // namespace tavolen::core::vault
