#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/resources/resource_id.h"
#include "core/storage/db.h"

namespace tavolen::core::resources {

// How many ownership rows the boot keeps: the most recently recorded ones.
inline constexpr std::int64_t kOwnershipRetention = 500;

// Keeps the ownership records in the database so that they survive a
// restart. Never returns an error: a failed statement becomes one warning
// diagnostic and the operation ends, so table and memory may differ until
// the resource is written again. Cheap to copy; holds no state of its own.
class ResourceStore {
 public:
  explicit ResourceStore(storage::Db db) : db_(std::move(db)) {}

  // Every record with a known kind, ascending by id. Rows of an unknown kind
  // are deleted; a failed read gives an empty list.
  std::vector<std::pair<ResourceId, ResourceEntry>> load_all() const;
  void upsert(const ResourceId& id, const ResourceEntry& entry) const;
  void set_owner(const ResourceId& id, const protocol::AgentId& owner) const;
  // An empty list does not touch the database.
  void delete_rows(const std::vector<ResourceId>& ids) const;
  // Keeps the `keep` most recently inserted or re-recorded rows.
  void prune(std::int64_t keep) const;

 private:
  void delete_ids(const std::vector<std::string>& ids) const;

  storage::Db db_;
};

}  // namespace tavolen::core::resources
