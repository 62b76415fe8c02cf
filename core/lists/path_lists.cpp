/*
 * Builds and filters path lists and reads directory listings. The path rules come from the
 * workspace code; the functions here apply them to whole lists. Functions that can fail return an
 * Error in place of a list, and two of them change the caller's vector directly.
 */
#include "core/lists/path_lists.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "base/try.h"
#include "base/utf8.h"
#include "core/workspace/path_normalize.h"

namespace tavolen::core::lists {

namespace fs = std::filesystem;

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so a failed opendir never reaches
// closedir.
struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

bool is_directory_entry(const fs::path& directory, const dirent& entry) {
  if (entry.d_type == DT_DIR) return true;
  if (entry.d_type != DT_UNKNOWN) return false;
  // Some file systems leave the type unknown, so it is looked up. lstat does not follow links, so
  // a link to a directory is no directory here, just as with DT_LNK above. A failed look-up also
  // counts as no directory.
  struct stat status {};
  return ::lstat((directory / entry.d_name).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::vector<fs::path> collect_normalized_roots(const std::vector<fs::path>& roots) {
  std::vector<fs::path> normalized;
  normalized.reserve(roots.size());
  for (const fs::path& root : roots) normalized.push_back(workspace::normalize_path(root));
  return normalized;
}

std::expected<std::vector<fs::path>, Error> try_collect_resolved_patch_paths(
    const workspace::WorkspaceState& state, const std::vector<std::string>& requested) {
  std::vector<fs::path> resolved;
  resolved.reserve(requested.size());
  // One path that does not resolve fails the whole call, and the paths resolved so far are
  // dropped.
  for (const std::string& text : requested) resolved.push_back(TRY(state.resolve(text)));
  return resolved;
}

void retain_roots(const workspace::WorkspaceState& state, std::vector<fs::path>& roots) {
  std::erase_if(
      roots, [&state](const fs::path& root) { return workspace::path_outside_roots(state, root); });
}

std::expected<void, Error> collect_fs_resolve_matches(std::vector<fs::path>& roots,
                                                      const spaces::SpacesManager& spaces) {
  // The list is fetched before the first push_back, so a failed fetch leaves `roots` as it was;
  // otherwise the paths are added after those already there.
  for (spaces::SpaceSummary& entry : TRY(spaces.list())) roots.push_back(std::move(entry.path));
  return {};
}

std::expected<std::vector<std::string>, Error> collect_dir_entries(const fs::path& directory) {
  const std::unique_ptr<DIR, DirectoryCloser> listing(::opendir(directory.c_str()));
  // errno is read straight after opendir, before another call can change it.
  if (!listing) return std::unexpected(Error::io(IoError::from_errno(errno)));
  std::vector<std::string> entries;
  entries.reserve(4);
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name(entry->d_name);
    // Leaves out "." and ".." along with the hidden entries.
    if (name.starts_with('.')) continue;
    // A copy is needed: the next readdir may overwrite the entry that `name` points into.
    std::string shown = base::to_lossy_utf8(name);
    if (is_directory_entry(directory, *entry)) shown += '/';
    entries.push_back(std::move(shown));
  }
  // Entries stay in the order readdir gave them, which is not sorted.
  return entries;
}

}  // namespace tavolen::core::lists
