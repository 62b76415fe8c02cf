#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/resources/resource_id.h"
#include "core/storage/db.h"

namespace tavolen::core::resources {

// One row of `resource_ownership`: its id, and its entry when the stored
// kind is one of the three known texts.
struct OwnershipRow {
  std::string resource_id;
  std::optional<ResourceEntry> details;

  friend bool operator==(const OwnershipRow&, const OwnershipRow&) = default;
};

// The statements over `resource_ownership`, each under the database lock.

// Inserts or replaces the whole row; a replaced row becomes the newest.
std::expected<void, Error> upsert_resource_ownership_row(const storage::Db& db,
                                                         const ResourceId& id,
                                                         const ResourceEntry& entry);
// Changes the owner only (the row keeps its place in insertion order).
std::expected<void, Error> update_resource_owner(const storage::Db& db, const ResourceId& id,
                                                 const protocol::AgentId& owner);
// Deletes the rows one id after the other, under one lock and one prepared
// statement; the first failure ends the batch, keeping what was deleted.
std::expected<void, Error> delete_resource_ownership_row(const storage::Db& db,
                                                         const std::vector<std::string>& ids);
// Keeps the `keep` most recently inserted rows.
std::expected<void, Error> prune_resource_ownership_rows(const storage::Db& db, std::int64_t keep);
// Every row, ascending by resource id. A column that is not UTF-8 text fails
// the read.
std::expected<std::vector<OwnershipRow>, Error> select_resource_ownership_rows(
    const storage::Db& db);

}  // namespace tavolen::core::resources
