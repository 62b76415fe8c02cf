#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/spaces/space.h"
#include "core/spaces/space_origin.h"
#include "core/spaces/space_store.h"
#include "core/storage/db.h"

namespace tavolen::core::spaces {

// The life cycle of spaces: a folder with a profile document plus one row of
// the `spaces` table, and the active-space setting. Keeps no state besides
// the spaces root and the database handle; every call reads the database and
// the file system afresh, and nothing is rolled back when a later step fails.
//
// Every slug that names a space must be one plain path component (not
// empty, no "/", not "." or ".."); any other slug fails with an invalid-params
// error before a file is touched.
class SpacesManager {
 public:
  SpacesManager(std::filesystem::path spaces_root, storage::Db db)
      : spaces_root_(std::move(spaces_root)), store_(std::move(db)) {}

  const std::filesystem::path& spaces_root() const { return spaces_root_; }
  const SpaceStore& store() const { return store_; }

  // Every row, oldest first, with what its profile says.
  std::expected<std::vector<SpaceSummary>, Error> list() const;
  // The space in its root folder; a folder under the spaces root loads without a row.
  std::expected<Space, Error> load(std::string_view slug) const;
  // A vault-managed space in spaces_root/base::slugify(name, kFallbackSlug).
  std::expected<Space, Error> create(std::string_view name, std::string_view title,
                                     std::optional<std::string_view> description) const;
  // A space in `folder`: its layout directory, a "space.md" when it has no
  // profile yet, and its row (an existing row of the slug is reset).
  std::expected<Space, Error> create_at(std::string_view name, std::string_view title,
                                        std::optional<std::string_view> description,
                                        const std::filesystem::path& folder,
                                        SpaceOrigin origin) const;
  // Registers the user's existing folder where it lies.
  std::expected<Space, Error> import(std::string_view name, std::string_view title,
                                     const std::filesystem::path& folder) const;
  // Retitles the profile; slug, folder and row stay.
  std::expected<void, Error> rename(std::string_view slug, std::string_view title) const;
  // Marks the row archived (moving a vault-managed folder to
  // spaces_root/archived/<slug>) and deactivates the space.
  std::expected<void, Error> archive(std::string_view slug) const;
  // Marks the row active, moving a vault-managed folder back when it can.
  std::expected<void, Error> restore(std::string_view slug) const;
  // Trashes the folder (only its ".tavolen" for an imported folder) and
  // deletes the row, and with it the space's project rows.
  std::expected<void, Error> delete_space(std::string_view slug) const;
  // Makes the space active and returns its display name.
  std::expected<std::string, Error> activate(
      std::string_view slug, const std::optional<std::filesystem::path>& inferred_path) const;
  // Clears the active space when it is this one.
  std::expected<void, Error> deactivate(std::string_view slug) const;
  // The active space, or none (also when it does not load).
  std::expected<std::optional<Space>, Error> active_space() const;
  // <root>/.tavolen/memory; nothing is created.
  std::expected<std::filesystem::path, Error> memory_dir(std::string_view slug) const;
  // The row's origin; vault-managed when it cannot be read.
  SpaceOrigin origin_of(std::string_view slug) const;
  // The root folder, falling back to spaces_root/slug when the row's path
  // cannot be read.
  std::expected<std::filesystem::path, Error> root_folder(std::string_view slug) const;
  // Stores the path text under "active_space_inferred_path".
  std::expected<void, Error> record_inferred_path(const std::filesystem::path& path) const;

  // Follows the file the user works on: makes the active space the one whose
  // root holds the path most deeply; a path outside every space keeps the
  // current one. Returns the active slug after the sync.
  std::expected<std::optional<std::string>, Error> sync_inferred_active_from_path(
      const std::optional<std::filesystem::path>& path) const;
  // The space whose profile document ("space.md" or "overview.md") the path names.
  std::optional<std::string> profile_slug_for_path(const std::filesystem::path& path) const;

 private:
  std::expected<std::optional<std::string>, Error> active_slug() const;

  std::filesystem::path spaces_root_;
  SpaceStore store_;
};

// Loads the space whose root is `folder` (slug as given).
std::expected<Space, Error> load_space_dir(const SpacesManager& manager,
                                           const std::filesystem::path& folder,
                                           std::string_view slug);

}  // namespace tavolen::core::spaces
