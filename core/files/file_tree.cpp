/*
 * Lists one level of a directory, folders first, by reading its names, dropping system clutter and
 * asking the file system about each remaining entry. Failures aren't reported: a directory that
 * can't be opened gives an empty list, and an entry whose details can't be read is still listed.
 * Nothing is kept between calls, and deeper levels need calls of their own.
 */
#include "core/files/file_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <memory>

#include "base/utf8.h"

namespace tavolen::core::files {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool is_dot_or_dot_dot(std::string_view name) { return name == "." || name == ".."; }

// Milliseconds since the epoch, truncated; none before the epoch.
std::optional<std::uint64_t> epoch_ms(const struct statx_timestamp& time) {
  // Checked before the cast, which would turn negative seconds into a huge unsigned number.
  if (time.tv_sec < 0) return std::nullopt;
  return static_cast<std::uint64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
}

// The directory holds at least one entry (clutter counts).
bool has_any_entry(const std::filesystem::path& directory) {
  // Stops at the first real name, so a folder holding only ".DS_Store" has children here although
  // list_tree gives none for it.
  const DirHandle dir(::opendir(directory.c_str()));
  if (!dir) return false;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (!is_dot_or_dot_dot(entry->d_name)) return true;
  }
  return false;
}

// A link to a folder counts as a folder; a broken link doesn't.
bool is_directory_followed(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// System calls use the raw name; only the texts in the entry are converted, since a lossy path
// might not lead back to the file.
TreeEntry entry_of(const std::filesystem::path& directory, const std::string& raw_name) {
  const auto path = directory / raw_name;
  TreeEntry entry;
  entry.name = base::to_lossy_utf8(raw_name);
  entry.path = base::to_lossy_utf8(path.native());
  entry.is_dir = is_directory_followed(path);
  entry.has_children = entry.is_dir && has_any_entry(path);
  // The entry's own times: a link shows when the link was made and changed.
  struct statx times {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &times) ==
      0) {
    // The mask tells which times were filled in; an unfilled one would otherwise read as zero, the
    // epoch itself.
    if (times.stx_mask & STATX_BTIME) entry.created_ms = epoch_ms(times.stx_btime);
    if (times.stx_mask & STATX_MTIME) entry.modified_ms = epoch_ms(times.stx_mtime);
  }
  return entry;
}

}  // namespace

bool is_os_junk(std::string_view name) {
  static constexpr std::array<std::string_view, 10> kNames = {
      ".apdisk",    ".Trashes",   "__MACOSX",    ".DS_Store",    "Thumbs.db",
      ".localized", ".fseventsd", "desktop.ini", ".AppleDouble", ".Spotlight-V100"};
  // Matching is exact, so "thumbs.db" is still listed.
  if (std::find(kNames.begin(), kNames.end(), name) != kNames.end()) return true;
  return name.size() >= 2 && name.starts_with("._");
}

std::vector<TreeEntry> list_tree(const std::filesystem::path& directory) {
  std::vector<TreeEntry> entries;
  const DirHandle dir(::opendir(directory.c_str()));
  if (!dir) return entries;
  while (const dirent* raw = ::readdir(dir.get())) {
    const std::string name = raw->d_name;
    if (is_dot_or_dot_dot(name) || is_os_junk(name)) continue;
    entries.push_back(entry_of(directory, name));
  }
  // Folder "zeta" precedes file "alpha", and "B" precedes "a". Different raw names can convert to
  // equal text; those keep the order they were read in.
  std::stable_sort(entries.begin(), entries.end(), [](const TreeEntry& a, const TreeEntry& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    return a.name < b.name;  // byte order, shorter first on a shared prefix
  });
  return entries;
}

}  // namespace tavolen::core::files
