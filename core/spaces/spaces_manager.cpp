/*
 * Manages the life of a space by keeping three things in step: its row in the store, its folder on
 * disk and the setting that names the active space. Methods check the slug, find the folder from
 * the stored path or the spaces root, do the disk work and then write the row, so that most
 * failures on disk leave the row as it was. The origin decides how far the disk work may go:
 * folders of vault-managed spaces move on archive and restore, while an imported folder stays in
 * place and loses only its layout folder on deletion.
 */
#include "core/spaces/spaces_manager.h"

#include <cstdio>
#include <utility>

#include "base/slugify.h"
#include "base/try.h"
#include "base/wall_clock.h"
#include "core/markdown.h"
#include "core/spaces/fallback_slug.h"
#include "core/spaces/space_folder.h"
#include "core/trash/trash.h"
#include "core/vault/atomic_file.h"
#include "core/vault/path_component.h"
#include "core/vault/templates.h"
#include "core/vault/text_file.h"
#include "core/vault/vault.h"
#include "core/workspace/path_components.h"
#include "core/workspace/path_normalize.h"
#include "core/yaml/yaml_value.h"

namespace tavolen::core::spaces {

namespace fs = std::filesystem;

namespace {

// Slugs are joined to the spaces root as folder names, so one that is not a single plain component
// must be refused before a path is built from it.
std::expected<void, Error> check_slug(std::string_view slug) {
  return vault::check_plain_component("space slug", slug);
}

// True when the directory has at least one entry (hidden ones count); a
// listing that cannot be read counts as empty.
bool has_entries(const fs::path& folder) {
  std::error_code error;
  // The iterator leaves out `.` and `..`, so for an empty folder it equals the end iterator at
  // once. The error code form reports failure without throwing.
  fs::directory_iterator entries(folder, error);
  return !error && entries != fs::directory_iterator();
}

std::expected<void, Error> rename_path(const fs::path& from, const fs::path& to) {
  // `errno` has to be read right after the failed call, before another call can change it.
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    return std::unexpected(Error::io(IoError::from_errno(errno)));
  }
  return {};
}

std::string display(const fs::path& path) { return path_text(path); }

// The origin stored for `slug`; none when the row has none or cannot be read.
std::optional<std::string> stored_origin(const SpaceStore& store, std::string_view slug) {
  // A failed read is turned into none on purpose of its callers' defaults: `origin_of` then
  // assumes vault-managed, while `delete_space` takes the smaller step and spares the folder.
  auto origin = store.select_space_origin(slug);
  return origin ? std::move(*origin) : std::nullopt;
}

}  // namespace

std::expected<std::optional<std::string>, Error> SpacesManager::active_slug() const {
  auto slug = TRY(store_.select_active_space());
  // An empty text is how a cleared setting is stored, so it must not pass for a slug.
  if (slug && slug->empty()) return std::nullopt;
  return slug;
}

std::expected<fs::path, Error> SpacesManager::root_folder(std::string_view slug) const {
  TRY(check_slug(slug));
  // A failed read of the path is treated like a missing path, so the slug check is the only source
  // of errors here.
  const auto stored = store_.select_space_path(slug);
  return space_root_from(stored ? *stored : std::nullopt, spaces_root_, slug);
}

std::expected<std::vector<SpaceSummary>, Error> SpacesManager::list() const {
  const auto active = TRY(active_slug());
  const auto rows = TRY(store_.select_space_rows());
  std::vector<SpaceSummary> summaries;
  summaries.reserve(rows.size());
  for (const SpaceRow& row : rows) {
    // Starts with values known from the row alone, with the slug as the name. The profile replaces
    // them further down if it loads with a name that is not empty, so a space with a missing or
    // broken folder still appears in the list. `active == row.slug` is false for all rows when no
    // space is active.
    SpaceSummary summary{
        .slug = row.slug,
        .name = row.slug,
        .path = space_root_from(row.path, spaces_root_, row.slug),
        .origin = origin_from_text(row.origin),
        .archived = row.status == "archived",
        .active = active == row.slug,
        .root_exists = false,
        .icon = std::nullopt,
        .theme = std::nullopt,
        .flavors = std::nullopt,
        .goal = std::nullopt,
    };
    // A row whose slug is no plain name (only a damaged table holds one) is
    // listed, but nothing under its would-be folder is looked at.
    if (vault::is_plain_component(row.slug) || (row.path && !row.path->empty())) {
      summary.root_exists = is_existing_directory(summary.path);
      if (auto space = load_space_dir(*this, summary.path, row.slug);
          space && !space->name.empty()) {
        summary.name = std::move(space->name);
        summary.icon = std::move(space->icon);
        summary.theme = std::move(space->theme);
        summary.flavors = std::move(space->flavors);
        summary.goal = std::move(space->goal);
      }
    }
    summaries.push_back(std::move(summary));
  }
  return summaries;
}

std::expected<Space, Error> SpacesManager::load(std::string_view slug) const {
  const fs::path root = TRY(root_folder(slug));
  return load_space_dir(*this, root, slug);
}

std::expected<Space, Error> SpacesManager::create(
    std::string_view name, std::string_view title,
    std::optional<std::string_view> description) const {
  // `create_at` slugifies this value again for the row, while the folder is named here. The two
  // match as long as slugify leaves its own output unchanged.
  const std::string slug = base::slugify(name, kFallbackSlug);
  return create_at(slug, title, description, spaces_root_ / slug, SpaceOrigin::VaultManaged);
}

std::expected<Space, Error> SpacesManager::create_at(std::string_view name, std::string_view title,
                                                     std::optional<std::string_view> description,
                                                     const fs::path& folder,
                                                     SpaceOrigin origin) const {
  const std::string slug = base::slugify(name, kFallbackSlug);
  switch (origin) {
    case SpaceOrigin::VaultManaged:
      // Both paths are normalised the same way before the comparison, so two spellings of one
      // place do not count as different.
      if (!workspace::path_lies_under(workspace::canonicalize_best_effort(folder),
                                      workspace::canonicalize_best_effort(spaces_root_))) {
        return std::unexpected(Error::invalid_params("refusing to create a vault space outside " +
                                                     display(spaces_root_) + ": " +
                                                     display(folder)));
      }
      break;
    case SpaceOrigin::ExternalCreated:
      // A folder with a layout directory was already set up as a space and may be registered
      // again, whatever else it holds. Without one it must be missing or empty; a single hidden
      // file is enough to refuse it.
      if (is_existing_directory(folder) && !is_existing_directory(folder / vault::kLayoutDirName) &&
          has_entries(folder)) {
        return std::unexpected(Error::invalid_params(
            display(folder) + " already exists and is not empty — import it as a space instead"));
      }
      break;
    case SpaceOrigin::ImportedInPlace:
      break;
  }
  TRY(make_directories(folder));
  TRY(ensure_space_layout(folder));
  // Either file name counts as an existing profile, which is then kept, and the given title and
  // description are not used.
  if (!path_exists(folder / "space.md") && !path_exists(folder / "overview.md")) {
    TRY(vault::create_file_if_absent(folder / "space.md",
                                     vault::space_profile_md(title, description)));
  }
  // Comes after the disk work, so an earlier failure leaves the table unchanged. If the slug
  // already has a row, that row is reset to this folder and origin.
  TRY(store_.insert_space_row(slug, folder, origin));
  return load(slug);
}

std::expected<Space, Error> SpacesManager::import(std::string_view name, std::string_view title,
                                                  const fs::path& folder) const {
  // Needed here because `create_at` makes missing folders, so a mistyped path would otherwise
  // become a new empty space.
  if (!is_existing_directory(folder)) {
    return std::unexpected(Error::not_found("folder not found: " + display(folder)));
  }
  return create_at(name, title, std::nullopt, folder, SpaceOrigin::ImportedInPlace);
}

std::expected<void, Error> SpacesManager::rename(std::string_view slug,
                                                 std::string_view title) const {
  const fs::path profile = space_profile_path(TRY(root_folder(slug)));
  const std::string text = TRY(vault::read_text_file(profile));
  const markdown::FrontmatterSplit split = markdown::split_frontmatter(text);
  const std::string name(slug);
  if (!split.frontmatter) return std::unexpected(Error::internal(name + ": missing frontmatter"));
  auto mapping = yaml::yaml_mapping_from_str(*split.frontmatter);
  if (!mapping) {
    return std::unexpected(
        Error::internal("parse " + name + " frontmatter: " + mapping.error().to_string()));
  }
  // `name` and `title` are two spellings of one field, and a profile with both is rejected as a
  // duplicate, so the old `name` must go before `title` is set. The other keys stay. The slug, the
  // row and the folder name do not change.
  mapping->swap_remove("name");
  mapping->insert_or_assign("title", yaml::YamlValue::text(std::string(title)));
  mapping->insert_or_assign("updated_at", yaml::YamlValue::text(vault::iso_timestamp()));
  const auto frontmatter_text = yaml::yaml_to_string(*mapping);
  if (!frontmatter_text) {
    return std::unexpected(Error::internal(
        "serialize " + name + " frontmatter: " + frontmatter_text.error().to_string()));
  }
  // Nothing is put between the YAML text and the closing fence, so the serialised text has to end
  // with a newline itself. The body follows as it was split off.
  return vault::write_file_atomically(profile, "---\n" + *frontmatter_text + "---\n" + split.body);
}

std::expected<void, Error> SpacesManager::archive(std::string_view slug) const {
  const fs::path root = TRY(root_folder(slug));
  // Only vault-managed folders move: `work` goes from the spaces root to `archived/work` below it.
  // For the other origins the row alone changes.
  if (origin_of(slug) == SpaceOrigin::VaultManaged) {
    const fs::path archive_dir = spaces_root_ / "archived";
    TRY(make_directories(archive_dir));
    const fs::path destination = archive_dir / slug;
    // A folder that cannot move stays where it is; the row still records
    // the archive location, where a later restore looks for it.
    (void)rename_path(root, destination);
    TRY(store_.update_space_path(destination, slug));
  }
  TRY(store_.archive_space_row(slug));
  return deactivate(slug);
}

std::expected<void, Error> SpacesManager::restore(std::string_view slug) const {
  // Must be read before the row is updated below, since the stored path is what tells where the
  // folder lies now.
  const fs::path current = TRY(root_folder(slug));
  if (origin_of(slug) == SpaceOrigin::VaultManaged) {
    const fs::path target = spaces_root_ / slug;
    const bool same = current == target || workspace::path_components_equal(current, target);
    std::error_code error;
    // `symlink_status` looks at the link itself, so even a link that points nowhere counts as
    // taking the name.
    const bool target_taken = fs::exists(fs::symlink_status(target, error));
    // Moves only a folder that exists, lies elsewhere and has a free target. If one of these does
    // not hold, the move is skipped and the row is still pointed at the target; a move that fails
    // stops the restore with the space still archived.
    if (!same && is_existing_directory(current) && !target_taken) TRY(rename_path(current, target));
    TRY(store_.update_space_path(target, slug));
  }
  return store_.unarchive_space_row(slug);
}

std::expected<void, Error> SpacesManager::delete_space(std::string_view slug) const {
  TRY(check_slug(slug));
  (void)deactivate(slug);
  // The folder and origin are read while the row still exists, because both come from it.
  const fs::path root = TRY(root_folder(slug));
  const auto origin = stored_origin(store_, slug);
  // An origin that is missing or unreadable counts as not owned, so only the layout folder is
  // moved to the trash and the user's files stay. An unknown origin text counts as owned, in line
  // with `origin_from_text`.
  const bool whole_folder = origin && *origin != to_text(SpaceOrigin::ImportedInPlace);
  // Trash failures are not reported: the row goes in any case.
  if (whole_folder && is_existing_directory(root)) {
    (void)trash::move_to_trash(root);
  } else if (!whole_folder && is_existing_directory(root / vault::kLayoutDirName)) {
    (void)trash::move_to_trash(root / vault::kLayoutDirName);
  }
  return store_.delete_space_row(slug);
}

std::expected<std::string, Error> SpacesManager::activate(
    std::string_view slug, const std::optional<fs::path>& inferred_path) const {
  TRY(check_slug(slug));
  // All the checks come before the first write, so a missing, archived or folderless space leaves
  // the present active space in place.
  const auto row = TRY(store_.select_space_status_path(slug));
  if (!row) return std::unexpected(Error::not_found("space not found: " + std::string(slug)));
  if (row->status == "archived") {
    return std::unexpected(
        Error::invalid_params("cannot activate an archived space: " + std::string(slug)));
  }
  const fs::path root = space_root_from(row->path, spaces_root_, slug);
  if (!is_existing_directory(root)) {
    return std::unexpected(Error::not_found("space root is missing on disk: " + display(root)));
  }
  TRY(store_.set_active_space(slug));
  // Without an inferred path, the one stored earlier is left as it is.
  if (inferred_path) TRY(record_inferred_path(*inferred_path));
  TRY(store_.touch_active_space(base::wall_clock_ms(), slug));
  auto space = load_space_dir(*this, root, slug);
  // The profile is read only for its name; if it cannot be loaded, the space is active all the
  // same and the slug is returned.
  return space ? std::move(space->name) : std::string(slug);
}

std::expected<void, Error> SpacesManager::deactivate(std::string_view slug) const {
  const auto active = TRY(active_slug());
  // Another active space, or none, is left alone and counts as success, so `archive` and
  // `delete_space` can call this without checking first.
  if (active != slug) return {};
  TRY(store_.set_active_space(""));
  return store_.set_active_space_inferred_path("");
}

std::expected<std::optional<Space>, Error> SpacesManager::active_space() const {
  const auto slug = TRY(active_slug());
  if (!slug) return std::nullopt;
  auto space = load(*slug);
  // A space that is set but cannot be loaded is reported as none, and the setting stays. Only a
  // failure to read the setting itself becomes an error.
  if (!space) return std::nullopt;
  return std::move(*space);
}

std::expected<fs::path, Error> SpacesManager::memory_dir(std::string_view slug) const {
  // Only builds the path; it neither creates the folder nor checks that it exists.
  return TRY(root_folder(slug)) / vault::kLayoutDirName / "memory";
}

SpaceOrigin SpacesManager::origin_of(std::string_view slug) const {
  const auto origin = stored_origin(store_, slug);
  if (!origin) return SpaceOrigin::VaultManaged;
  return origin_from_text(*origin);
}

std::expected<void, Error> SpacesManager::record_inferred_path(const fs::path& path) const {
  return store_.set_active_space_inferred_path(path_text(path));
}

}  // namespace tavolen::core::spaces
