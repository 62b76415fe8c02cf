/*
 * Wraps the ownership statements so that their errors end here as one warning each and callers go
 * on without a result to check. Both ways of deleting, the one callers use and the clean-up after
 * a load, meet in delete_ids, which holds the empty-list check and the warning for both.
 */
#include "core/resources/resource_store.h"

#include "base/log.h"
#include "core/resources/ownership_statements.h"

namespace tavolen::core::resources {

std::vector<std::pair<ResourceId, ResourceEntry>> ResourceStore::load_all() const {
  auto rows = select_resource_ownership_rows(db_);
  if (!rows) {
    base::log().warn("resource ownership restore (load_all) failed: {}", rows.error().to_string());
    return {};
  }
  std::vector<std::pair<ResourceId, ResourceEntry>> records;
  std::vector<std::string> unrecognized;
  for (OwnershipRow& row : *rows) {
    // A row without details is one whose kind was not recognized. Its id is set aside as plain
    // text, and such rows are deleted together after the loop with a single warning that gives
    // their number.
    if (row.details) {
      records.emplace_back(ResourceId(std::move(row.resource_id)), std::move(*row.details));
    } else {
      unrecognized.push_back(std::move(row.resource_id));
    }
  }
  if (!unrecognized.empty()) {
    base::log().warn("dropped resource_ownership rows with an unrecognized kind on load: {}",
                     unrecognized.size());
    // If this delete fails, the loaded records are still returned; the rows stay in the table and
    // the next load meets them again.
    delete_ids(unrecognized);
  }
  return records;
}

void ResourceStore::upsert(const ResourceId& id, const ResourceEntry& entry) const {
  if (auto written = upsert_resource_ownership_row(db_, id, entry); !written) {
    base::log().warn("resource persist (upsert) failed: {} (resource {})",
                     written.error().to_string(), id.str());
  }
}

void ResourceStore::set_owner(const ResourceId& id, const protocol::AgentId& owner) const {
  if (auto written = update_resource_owner(db_, id, owner); !written) {
    base::log().warn("resource persist (set_owner) failed: {} (resource {})",
                     written.error().to_string(), id.str());
  }
}

void ResourceStore::delete_rows(const std::vector<ResourceId>& ids) const {
  std::vector<std::string> texts;
  texts.reserve(ids.size());
  for (const ResourceId& id : ids) texts.push_back(id.str());
  delete_ids(texts);
}

void ResourceStore::delete_ids(const std::vector<std::string>& ids) const {
  if (ids.empty()) return;
  if (auto deleted = delete_resource_ownership_row(db_, ids); !deleted) {
    base::log().warn("resource persist (delete) failed: {} ({} resources)",
                     deleted.error().to_string(), ids.size());
  }
}

void ResourceStore::prune(std::int64_t keep) const {
  if (auto pruned = prune_resource_ownership_rows(db_, keep); !pruned) {
    base::log().warn("resource prune (retention) failed: {}", pruned.error().to_string());
  }
}

}  // namespace tavolen::core::resources
