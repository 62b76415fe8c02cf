/*
 * Lists what a project folder can hand over to its space's library, and moves chosen entries
 * there. promote works in two passes: the first checks each requested path and returns an error
 * before anything has moved, the second moves the items one by one and records those it has to
 * leave as skipped. Both public methods start from load, which resolves the project, and both
 * refuse an archived one. Symbolic links are neither offered nor moved.
 */
#include <sys/stat.h>

#include <algorithm>

#include "base/ascii.h"
#include "base/try.h"
#include "base/utf8.h"
#include "core/projects/file_moves.h"
#include "core/projects/overview_meta.h"
#include "core/projects/projects_manager.h"
#include "core/spaces/space_folder.h"
#include "core/vault/templates.h"
#include "core/vault/vault.h"
#include "core/workspace/path_components.h"
#include "core/workspace/path_normalize.h"

namespace tavolen::core::projects {

namespace fs = std::filesystem;
using workspace::PathComponent;

namespace {

// Entries of a project folder that are never offered or promoted: the
// overview archives with the project, the layout directory is the agents'.
bool reserved_entry(std::string_view name) {
  // Case is ignored because ".TAVOLEN" and ".tavolen" are the same folder on a case-insensitive
  // file system. A name that is not valid UTF-8 is never reserved.
  return base::is_valid_utf8(name) &&
         (base::equals_ignoring_ascii_case(name, vault::kLayoutDirName) ||
          base::equals_ignoring_ascii_case(name, kOverviewFileName));
}

// Gives whole milliseconds since the epoch: 5 s and 250000000 ns become 5250. A time before the
// epoch, or one too large for 64 bits, gives no value.
std::optional<std::uint64_t> modified_ms(const struct stat& status) {
  const auto seconds = status.st_mtim.tv_sec;
  const auto nanos = status.st_mtim.tv_nsec;
  if (seconds < 0) return std::nullopt;
  std::uint64_t ms = 0;
  // The builtins return true on overflow, and the second runs only if the first succeeded.
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(seconds), std::uint64_t{1000}, &ms) ||
      __builtin_add_overflow(ms, static_cast<std::uint64_t>(nanos / 1000000), &ms)) {
    return std::nullopt;
  }
  return ms;
}

// The relative path without "." components; ".." cannot remain after validation.
fs::path without_current_dirs(const fs::path& path) {
  // "./a/./b" becomes "a/b" and "./." becomes empty. promote relies on this when it looks at the
  // first component.
  fs::path result;
  for (const PathComponent& component : workspace::components_of(path)) {
    if (component.kind == PathComponent::Kind::Normal) result /= fs::path(component.name);
  }
  return result;
}

// Looks at the link itself, not its target. A path that cannot be read counts as no link.
bool is_link(const fs::path& path) {
  std::error_code error;
  return fs::is_symlink(fs::symlink_status(path, error));
}

// A request that passed the checks: the cleaned path for building the destination, and the text as
// the caller wrote it for the report.
struct PromotionItem {
  fs::path relative;
  std::string requested;
  fs::path source;
};

}  // namespace

std::expected<std::vector<PromoteCandidate>, Error> ProjectsManager::promote_candidates(
    std::string_view space, std::string_view slug) const {
  const Project project = TRY(load(space, slug));
  if (project.is_archived) {
    return std::unexpected(Error::invalid_params(
        "cannot list promotion candidates for an archived project: " + std::string(space) + "/" +
        std::string(slug)));
  }
  std::vector<PromoteCandidate> candidates;
  std::error_code error;
  fs::directory_iterator entries(project.root, error);
  // A project whose folder is missing or unreadable has no candidates; that is not an error.
  if (error) return candidates;
  for (fs::directory_iterator end; entries != end; entries.increment(error)) {
    const fs::path& path = entries->path();
    const std::string name = path.filename().native();
    if (reserved_entry(name)) continue;
    struct stat status {};
    // lstat describes the entry itself, so links are recognised and left out. An entry that
    // vanished since it was listed is left out too.
    if (::lstat(path.c_str(), &status) != 0 || S_ISLNK(status.st_mode)) continue;
    // The size the system gives for a folder says nothing about its content, so path_size adds up
    // the files below it.
    const bool is_dir = S_ISDIR(status.st_mode);
    candidates.push_back(PromoteCandidate{
        .name = base::to_lossy_utf8(name),
        .is_dir = is_dir,
        .size = is_dir ? path_size(path) : static_cast<std::uint64_t>(status.st_size),
        .modified_ms = modified_ms(status),
    });
  }
  // Folders come first, then names by byte value, so capitals sort before small letters.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const PromoteCandidate& a, const PromoteCandidate& b) {
                     if (a.is_dir != b.is_dir) return a.is_dir;
                     return a.name < b.name;
                   });
  return candidates;
}

std::expected<MoveReport, Error> ProjectsManager::promote(
    std::string_view space, std::string_view slug, const std::vector<std::string>& paths,
    const std::optional<std::string>& dest) const {
  const Project project = TRY(load(space, slug));
  const std::string key = std::string(space) + "/" + std::string(slug);
  if (project.is_archived) {
    return std::unexpected(
        Error::invalid_params("cannot promote from an archived project: " + key));
  }
  const fs::path space_folder = TRY(space_dir(space));
  const fs::path library = space_folder / "library";
  fs::path base = library;
  // An empty dest means the library itself, the same as no dest.
  if (dest && !dest->empty()) base = library / TRY(validate_relative_path(*dest));

  // Built once, so all items of one call carry the same time. The boundary resolves links in the
  // space folder but appends "library" unresolved: if the library itself is a link, destinations
  // resolve outside the boundary and are refused.
  const Provenance provenance{
      .promoted_from = std::string(space) + "/projects/" + std::string(slug),
      .promoted_at = vault::iso_timestamp(),
      .boundary = workspace::canonicalize_best_effort(space_folder) / "library",
  };
  const fs::path canonical_root = workspace::canonicalize_best_effort(project.root);

  // Every path is checked before anything moves.
  std::vector<PromotionItem> items;
  for (const std::string& requested : paths) {
    const fs::path relative = without_current_dirs(TRY(validate_relative_path(requested)));
    // Nothing is left of a path such as "./.", which would name the project folder itself. The
    // check also keeps begin() below valid.
    if (relative.empty()) {
      return std::unexpected(Error::invalid_params("invalid path: " + requested));
    }
    // Only the first component counts: ".TAVOLEN/tasks" is refused, "docs/.tavolen" is not.
    if (base::equals_ignoring_ascii_case(relative.begin()->native(), vault::kLayoutDirName)) {
      return std::unexpected(
          Error::invalid_params("cannot promote the agent-managed .tavolen store: " + requested));
    }
    // Compares the whole path, so an overview.md in a subfolder can be promoted.
    if (base::equals_ignoring_ascii_case(relative.native(), kOverviewFileName)) {
      return std::unexpected(Error::invalid_params(
          "cannot promote overview.md: it is the project's overview and archives with it"));
    }
    const fs::path source = project.root / relative;
    // An item that is itself a link passes here and is reported as skipped later. A link further
    // up, as in "out/real", resolves outside the project and fails the request.
    if (!is_link(source) &&
        !workspace::path_lies_under(workspace::canonicalize_best_effort(source), canonical_root)) {
      return std::unexpected(Error::invalid_params("path escapes the project root: " + requested));
    }
    // The destination side too: a link already in the library must not
    // carry the item out of it.
    if (!workspace::path_lies_under(workspace::canonicalize_best_effort(base / relative),
                                    provenance.boundary)) {
      return std::unexpected(
          Error::invalid_params("destination escapes the space library: " + requested));
    }
    items.push_back({relative, requested, source});
  }

  MoveReport report;
  // From here on nothing is rolled back: a skipped item leaves the earlier moves in place.
  for (const PromotionItem& item : items) {
    std::error_code error;
    // Looked up only now because an earlier item may have taken this one along: after "notes" has
    // moved, "notes/a.md" is no longer found.
    const fs::file_status status = fs::symlink_status(item.source, error);
    if (error || !fs::exists(status)) {
      report.skipped.push_back({item.requested, "source not found"});
      continue;
    }
    if (fs::is_symlink(status)) {
      report.skipped.push_back({item.requested, "source is a symlink (not followed)"});
      continue;
    }
    const fs::path destination = base / item.relative;
    if (fs::is_directory(status)) {
      // A folder is never merged into an existing one. Its files can still be promoted one at a
      // time.
      if (spaces::path_exists(destination)) {
        report.skipped.push_back({item.requested, "destination already exists"});
        continue;
      }
      // Tells an empty folder from one where nothing could be moved. No files and no new skips
      // counts as moved; no files but new skips does not. A folder moved in part appears in both
      // lists.
      const std::size_t skipped_before = report.skipped.size();
      const std::size_t moved = move_dir_with_provenance(item.source, destination, item.relative,
                                                         provenance, report.skipped);
      if (moved > 0 || report.skipped.size() == skipped_before) {
        report.moved.push_back(item.requested);
      }
    } else if (move_file_with_provenance(item.source, destination, item.requested, provenance,
                                         report.skipped)) {
      report.moved.push_back(item.requested);
    }
  }
  return report;
}

}  // namespace tavolen::core::projects
