/*
 * Brings the spaces of a vault to the current folder layout at startup. migrate_spaces_at_boot
 * runs three steps in order: stored paths are moved to a new root prefix, folders get rows and a
 * profile document, and then contents are sorted into `library` and the task folders of projects.
 * The last step runs in full once, recorded by a marker file and a key in the store; later starts
 * do only what is left over. An entry that cannot be moved stays where it is, and the work goes on
 * with the next one.
 */
#include "core/spaces/place_layer_migrations.h"

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/try.h"
#include "core/spaces/space_folder.h"
#include "core/vault/atomic_file.h"
#include "core/vault/path_component.h"
#include "core/vault/tree_moves.h"
#include "core/vault/vault.h"

namespace tavolen::core::spaces {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMarkerText = "v1\n";
constexpr std::string_view kDefaultSpace = "personal";
constexpr std::string_view kFormerDefaultTitle = "Personal";
constexpr std::string_view kDefaultTitle = "Loft";

// The rest of `path` below `prefix`, compared component by component; none
// when `path` is not at or under it.
std::optional<fs::path> remainder_under(const fs::path& path, const fs::path& prefix) {
  // Whole components are compared, so "/v/projects2/a" is not under "/v/projects", while
  // "/v/projects/a" leaves "a". A path equal to the prefix leaves an empty one.
  auto at = path.begin();
  for (const auto& component : prefix) {
    if (component.empty()) continue;  // the trailing "" of "a/b/"
    if (at == path.end() || *at != component) return std::nullopt;
    ++at;
  }
  fs::path rest;
  for (; at != path.end(); ++at) rest /= *at;
  return rest;
}

// A row's space folder; none for a slug that could not name a folder.
std::optional<fs::path> folder_of(const SpacesManager& spaces, std::string_view slug,
                                  const std::optional<std::string>& stored) {
  // An empty stored path counts as none, and the folder is then derived from the slug.
  const bool has_path = stored && !stored->empty();
  if (!has_path && !vault::is_plain_component(slug)) return std::nullopt;
  return space_root_from(stored, spaces.spaces_root(), slug);
}

// The entry's own kind, links not followed.
fs::file_type entry_kind(const fs::directory_entry& entry) {
  std::error_code error;
  return entry.symlink_status(error).type();
}

// Reads the folder to the end before returning, so callers can move entries while they loop. A
// folder that cannot be opened gives an empty list, and an error on the way keeps what was read so
// far.
std::vector<fs::directory_entry> list_entries(const fs::path& dir) {
  std::vector<fs::directory_entry> entries;
  std::error_code error;
  fs::directory_iterator it(dir, error);
  if (error) return entries;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    entries.push_back(*it);
  }
  return entries;
}

// A rename can replace an existing file at `to`, so callers settle on a free name first.
bool rename_quietly(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  return !error;
}

// Records a one-time step: its marker file (a failure is ignored, the key
// still counts) and then its key, whose failure is the caller's.
std::expected<void, Error> record_step(const SpacesManager& spaces, std::string_view marker,
                                       std::string_view key) {
  vault::make_directories_quietly(spaces.spaces_root());
  (void)vault::write_file_atomically(spaces.spaces_root() / marker, kMarkerText);
  return spaces.store().set_app_state_flag_true(key);
}

// Does nothing when space.md is there already: that profile is kept, and overview.md stays beside
// it.
void rename_overview_to_space_profile(const fs::path& folder) {
  if (path_exists(folder / "overview.md") && !path_exists(folder / "space.md")) {
    rename_quietly(folder / "overview.md", folder / "space.md");
  }
}

// The title changes only while it is still the former default, so a title set to something else
// stays. A failure is only logged; once the conversion is recorded, the retitle is not tried
// again.
void retitle_default_space(const SpacesManager& spaces, const std::vector<SpaceLayerRow>& rows) {
  bool present = false;
  for (const auto& row : rows) present = present || row.slug == kDefaultSpace;
  if (!present) return;
  const auto space = spaces.load(kDefaultSpace);
  if (!space || space->name != kFormerDefaultTitle) return;
  if (auto renamed = spaces.rename(kDefaultSpace, kDefaultTitle); !renamed) {
    base::log().warn("place-layer migration: personal\u2192Loft retitle failed: {}",
                     renamed.error().to_string());
  }
}

// The origin decides how far a space is touched: "imported_in_place" gets only the profile rename,
// "external_created" can also have its tasks adopted, and others are swept into library as well.
// Tasks move only for active spaces. A failed query returns before anything is recorded, so the
// next start tries again.
std::expected<void, Error> convert_place_layer(const SpacesManager& spaces,
                                               const OngoingProjectRoot& ongoing) {
  const auto rows = TRY(spaces.store().select_space_layer_rows());
  for (const auto& row : rows) {
    const auto folder = folder_of(spaces, row.slug, row.path);
    if (!folder || !is_existing_directory(*folder)) continue;
    rename_overview_to_space_profile(*folder);
    if (row.origin == "imported_in_place") continue;
    if (row.status == "active") adopt_space_tasks(row.slug, *folder, ongoing);
    if (row.origin != "external_created") sweep_space_into_library(*folder);
  }
  retitle_default_space(spaces, rows);
  // The sweep was just done above, so it is recorded too; otherwise the next start would run
  // repair_library. The place-layer record comes last: if the first one fails, the conversion is
  // repeated.
  TRY(record_step(spaces, kLibrarySweepMarkerFile, kLibrarySweepKey));
  return record_step(spaces, kPlaceLayerMarkerFile, kPlaceLayerKey);
}

std::expected<void, Error> repair_library(const SpacesManager& spaces) {
  const auto rows = TRY(spaces.store().select_space_origin_rows());
  for (const auto& row : rows) {
    if (row.origin == "imported_in_place" || row.origin == "external_created") continue;
    const auto folder = folder_of(spaces, row.slug, row.path);
    if (!folder || !is_existing_directory(*folder)) continue;
    std::error_code error;
    // Only a folder with no entry named library is swept. Links are not followed, so a dangling
    // link of that name counts as present, and so does an entry whose state cannot be read.
    if (fs::symlink_status(*folder / "library", error).type() != fs::file_type::not_found) {
      continue;
    }
    sweep_space_into_library(*folder);
  }
  return record_step(spaces, kLibrarySweepMarkerFile, kLibrarySweepKey);
}

// Runs on later starts for tasks that turned up since, and keeps no record: adopt_space_tasks
// returns early when it finds nothing to adopt.
std::expected<void, Error> adopt_stray_tasks(const SpacesManager& spaces,
                                             const OngoingProjectRoot& ongoing) {
  const auto rows = TRY(spaces.store().select_space_layer_rows());
  for (const auto& row : rows) {
    if (row.origin == "imported_in_place" || row.status != "active") continue;
    const auto folder = folder_of(spaces, row.slug, row.path);
    if (folder && is_existing_directory(*folder)) adopt_space_tasks(row.slug, *folder, ongoing);
  }
  return {};
}

}  // namespace

// Rewrites only the stored paths; folders on disk are not touched. With the prefixes used at boot
// a second run changes nothing, as rewritten paths no longer lie under the old one.
std::expected<void, Error> remap_root_prefix(const SpacesManager& spaces,
                                             const fs::path& old_prefix,
                                             const fs::path& new_prefix) {
  const auto rows = TRY(spaces.store().select_space_rows_with_path());
  for (const auto& row : rows) {
    if (!row.path) continue;
    const auto rest = remainder_under(fs::path(*row.path), old_prefix);
    if (!rest) continue;
    // Appending an empty path would leave a trailing separator, so an exact match takes the new
    // prefix itself.
    const fs::path moved = rest->empty() ? new_prefix : new_prefix / *rest;
    TRY(spaces.store().update_space_path_on_remap(moved, row.slug));
  }
  return {};
}

std::expected<void, Error> migrate_layout(const SpacesManager& spaces) {
  std::vector<std::pair<std::string, fs::path>> found;
  for (const auto& entry : list_entries(spaces.spaces_root())) {
    const std::string name = path_text(entry.path().filename());
    if (name.starts_with('.') || name == "archived") continue;
    if (!is_existing_directory(entry.path())) continue;
    found.emplace_back(name, entry.path());
  }
  // Folders found on disk are handed to the store before the rows are queried, so that new ones
  // can take part in the loop below.
  TRY(spaces.store().insert_vault_managed_spaces(found));
  const auto rows = TRY(spaces.store().select_space_paths_for_layout());
  for (const auto& row : rows) {
    const auto folder = folder_of(spaces, row.slug, row.path);
    if (!folder || !is_existing_directory(*folder)) continue;
    (void)ensure_space_layout(*folder);
    if (path_exists(*folder / "overview.md")) continue;
    // The first that exists becomes overview.md and the other stays. In a first conversion the
    // place-layer step then turns overview.md into space.md, so the layout step has to come before
    // it.
    for (const fs::path& legacy :
         {*folder / vault::kLayoutDirName / "project.md", *folder / "project.md"}) {
      if (!path_exists(legacy)) continue;
      rename_quietly(legacy, *folder / "overview.md");
      break;
    }
  }
  return {};
}

// Either sign is enough. With the marker present the store is not asked, so a fresh database on an
// already converted vault does not start the conversion again.
std::expected<bool, Error> migration_done(const SpacesManager& spaces, std::string_view key,
                                          const fs::path& marker) {
  if (path_exists(marker)) return true;
  const auto value = TRY(spaces.store().select_app_state_value(key));
  return value && *value == "true";
}

std::expected<void, Error> migrate_place_layer(const SpacesManager& spaces,
                                               const OngoingProjectRoot& ongoing) {
  const bool converted =
      TRY(migration_done(spaces, kPlaceLayerKey, spaces.spaces_root() / kPlaceLayerMarkerFile));
  // The full conversion sweeps and adopts on its own, so the steps below are only for later
  // starts.
  if (!converted) return convert_place_layer(spaces, ongoing);
  const bool repaired =
      TRY(migration_done(spaces, kLibrarySweepKey, spaces.spaces_root() / kLibrarySweepMarkerFile));
  if (!repaired) TRY(repair_library(spaces));
  return adopt_stray_tasks(spaces, ongoing);
}

bool has_markdown_entry(const fs::path& dir) {
  for (const auto& entry : list_entries(dir)) {
    const std::string name = entry.path().filename().native();
    const auto dot = name.rfind('.');
    // The last dot decides, and it may not be the first character: "a.b.md" counts, ".md" and
    // "a.MD" do not. The kind is not checked, so a folder named "x.md" counts too.
    if (dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "md") return true;
  }
  return false;
}

// Markdown entries only decide whether there is something to adopt; after that the other entries
// move along too, except links. The project root is asked for only then, and without one the tasks
// stay in the space.
void adopt_space_tasks(std::string_view slug, const fs::path& folder,
                       const OngoingProjectRoot& ongoing) {
  const fs::path tasks = folder / vault::kLayoutDirName / "tasks";
  if (!has_markdown_entry(tasks) && !has_markdown_entry(tasks / ".archive")) return;
  const auto project_root = ongoing ? ongoing(slug) : std::nullopt;
  if (!project_root) return;
  const fs::path target = *project_root / vault::kLayoutDirName / "tasks";
  vault::make_directories_quietly(target);
  std::error_code error;
  if (!fs::is_directory(tasks, error)) return;
  for (const auto& entry : list_entries(tasks)) {
    const auto kind = entry_kind(entry);
    const fs::path name = entry.path().filename();
    if (kind == fs::file_type::symlink) continue;
    if (kind == fs::file_type::directory) {
      vault::merge_move_renaming(entry.path(), target / name);
      vault::remove_empty_dirs(entry.path());
    } else {
      // The name comes from unique_destination, since a plain rename could replace a task of the
      // same name.
      rename_quietly(entry.path(), vault::unique_destination(target, name.string()));
    }
  }
}

// Can be run again: what was moved is gone from the folder, and what was left behind is tried once
// more.
void sweep_space_into_library(const fs::path& folder) {
  const fs::path library = folder / "library";
  for (const auto& entry : list_entries(folder)) {
    const std::string name = path_text(entry.path().filename());
    // Library must not be moved into itself, and the profile documents and projects stay at the
    // top of the space.
    if (name.starts_with('.') || name == "library" || name == "overview.md" || name == "space.md" ||
        name == "projects") {
      continue;
    }
    const fs::path& source = entry.path();
    const fs::path destination = library / source.filename();
    const auto kind = entry_kind(entry);
    if (kind == fs::file_type::symlink) continue;
    // Made only once there is something to move, so a space with nothing to sweep gets no library.
    if (auto made = make_directories(library); !made) {
      base::log().warn("place-layer sweep: cannot create {}: {}", library.string(),
                       made.error().to_string());
      continue;
    }
    if (kind == fs::file_type::directory) {
      vault::merge_move_no_overwrite(source, destination);
      vault::remove_empty_dirs(source);
      // A source that still exists after the merge was not emptied; what remains stays in place
      // and is only logged.
      if (vault::path_exists(source)) {
        base::log().warn("place-layer sweep: {} only partially moved into library/",
                         source.string());
      }
      continue;
    }
    // An entry already at the destination wins, and the source stays where it is without a log
    // line.
    if (vault::path_exists(destination)) continue;
    std::error_code error;
    fs::rename(source, destination, error);
    if (error) {
      base::log().warn("place-layer sweep: move {} failed: {}", source.string(), error.message());
    }
  }
}

// The order matters: stored paths must point below the new root before the later steps look for
// folders through them. The results are dropped, so a failure in one step does not keep the next
// from running.
void migrate_spaces_at_boot(const SpacesManager& spaces, const fs::path& vault_root,
                            const OngoingProjectRoot& ongoing) {
  (void)remap_root_prefix(spaces, vault_root / "projects", vault_root / "spaces");
  (void)migrate_layout(spaces);
  (void)migrate_place_layer(spaces, ongoing);
}

}  // namespace tavolen::core::spaces
