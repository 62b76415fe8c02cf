#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/spaces/space_origin.h"
#include "core/storage/db.h"

namespace tavolen::core::spaces {

// One row of the space listing query.
struct SpaceRow {
  std::string slug;
  std::string status;
  std::optional<std::string> path;
  std::string origin;
  friend bool operator==(const SpaceRow&, const SpaceRow&) = default;
};

struct SpacePathRow {
  std::string slug;
  std::optional<std::string> path;
  friend bool operator==(const SpacePathRow&, const SpacePathRow&) = default;
};

struct SpaceStatusPath {
  std::string status;
  std::optional<std::string> path;
  friend bool operator==(const SpaceStatusPath&, const SpaceStatusPath&) = default;
};

struct SpaceOriginRow {
  std::string slug;
  std::optional<std::string> path;
  std::string origin;
  friend bool operator==(const SpaceOriginRow&, const SpaceOriginRow&) = default;
};

struct SpaceLayerRow {
  std::string slug;
  std::optional<std::string> path;
  std::string origin;
  std::string status;
  friend bool operator==(const SpaceLayerRow&, const SpaceLayerRow&) = default;
};

// The `app_state` keys of the active space.
inline constexpr std::string_view kActiveSpaceKey = "active_space";
inline constexpr std::string_view kActiveSpaceInferredPathKey = "active_space_inferred_path";

// The statements over the `spaces` table and the active-space settings. Each
// call runs one statement under the database lock (the vault-managed batch
// holds it for the whole batch); none opens a transaction. A missing row is
// never an error: single-row reads give none.
class SpaceStore {
 public:
  explicit SpaceStore(storage::Db db) : db_(std::move(db)) {}

  const storage::Db& db() const { return db_; }

  // Creates the row, or resets an existing row of that slug (status active,
  // created now, never active, the new path and origin) in place. An update,
  // not a delete and insert: deleting the row would cascade to the space's
  // projects.
  std::expected<void, Error> insert_space_row(std::string_view slug,
                                              const std::filesystem::path& folder,
                                              SpaceOrigin origin) const;
  // Adds a vault-managed row for each pair whose slug has none; existing rows
  // stay as they are. Stops at the first failure, keeping what it inserted.
  std::expected<void, Error> insert_vault_managed_spaces(
      const std::vector<std::pair<std::string, std::filesystem::path>>& spaces) const;
  std::expected<void, Error> update_space_path(const std::filesystem::path& folder,
                                               std::string_view slug) const;
  std::expected<void, Error> update_space_path_on_remap(const std::filesystem::path& folder,
                                                        std::string_view slug) const;
  std::expected<void, Error> archive_space_row(std::string_view slug) const;
  std::expected<void, Error> unarchive_space_row(std::string_view slug) const;
  // Stamps `last_active_at` of an active row; an archived or missing row stays.
  std::expected<void, Error> touch_active_space(std::int64_t at_ms, std::string_view slug) const;
  std::expected<void, Error> touch_inferred_space(std::int64_t at_ms, std::string_view slug) const;
  std::expected<void, Error> delete_space_row(std::string_view slug) const;

  std::expected<std::optional<SpaceStatusPath>, Error> select_space_status_path(
      std::string_view slug) const;
  // None when there is no row or its path is NULL.
  std::expected<std::optional<std::string>, Error> select_space_path(std::string_view slug) const;
  std::expected<std::optional<std::string>, Error> select_space_origin(std::string_view slug) const;
  std::expected<std::optional<std::int64_t>, Error> select_space_last_active_at(
      std::string_view slug) const;
  std::expected<bool, Error> space_row_exists(std::string_view slug) const;

  // Oldest first (created_at, then rowid).
  std::expected<std::vector<SpaceRow>, Error> select_space_rows() const;
  std::expected<std::vector<SpacePathRow>, Error> select_space_paths() const;
  std::expected<std::vector<SpacePathRow>, Error> select_space_paths_for_layout() const;
  // Only rows whose path is neither NULL nor empty.
  std::expected<std::vector<SpacePathRow>, Error> select_space_rows_with_path() const;
  std::expected<std::vector<SpaceOriginRow>, Error> select_space_origin_rows() const;
  std::expected<std::vector<SpaceLayerRow>, Error> select_space_layer_rows() const;

  // The stored texts, unchanged ("" means none to the callers).
  std::expected<std::optional<std::string>, Error> select_active_space() const;
  // Stores the slug, or "" for none.
  std::expected<void, Error> set_active_space(std::optional<std::string_view> slug) const;
  std::expected<std::optional<std::string>, Error> select_active_space_inferred_path() const;
  std::expected<void, Error> set_active_space_inferred_path(std::string_view text) const;

  // Migration markers.
  std::expected<std::optional<std::string>, Error> select_app_state_value(
      std::string_view key) const;
  std::expected<void, Error> set_app_state_flag_true(std::string_view key) const;

 private:
  storage::Db db_;
};

// A path as stored text: invalid UTF-8 becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace tavolen::core::spaces
