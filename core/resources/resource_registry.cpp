/*
 * Keeps the owner of each resource in an ordered map and answers lookups from it. Changes made
 * through the methods also go to the store, when one is attached, and end in one signal to
 * subscribers. At startup the saved rows are pruned and loaded, and whatever other actors still
 * owned passes to the supervisor.
 */
#include "core/resources/resource_registry.h"

#include <algorithm>

#include "base/log.h"
#include "protocol/ids.h"

namespace tavolen::core::resources {

ResourceRegistry::ResourceRegistry()
    : changes_(
          runtime::broadcast<OwnershipChanged>(runtime::Executor{}, kOwnershipSignalRoom).first) {}

// Recording a known id again starts it over: creator, owner and group all come from the new actor.
ResourceEntry ResourceRegistry::record(const ResourceId& id, ResourceKind kind,
                                       const protocol::AgentId& actor) {
  ResourceEntry entry{actor, actor, group_id(actor, kind), kind};
  if (store_) store_->upsert(id, entry);
  entries_.insert_or_assign(id, entry);
  signal();
  return entry;
}

std::optional<protocol::AgentId> ResourceRegistry::owner(const ResourceId& id) const {
  const auto found = entries_.find(id);
  if (found == entries_.end()) return std::nullopt;
  return found->second.owner;
}

// The result tells whether the id is known, not whether anything changed. Setting the current
// owner again returns true without a write or a signal. The group stays that of the creator.
bool ResourceRegistry::set_owner(const ResourceId& id, const protocol::AgentId& new_owner) {
  const auto found = entries_.find(id);
  if (found == entries_.end()) return false;
  if (found->second.owner == new_owner) return true;
  found->second.owner = new_owner;
  if (store_) store_->set_owner(id, new_owner);
  signal();
  return true;
}

bool ResourceRegistry::forget(const ResourceId& id) {
  if (entries_.erase(id) == 0) return false;
  if (store_) store_->delete_rows({id});
  signal();
  return true;
}

template <class Matches>
std::size_t ResourceRegistry::forget_matching(Matches matches) {
  // The ids are collected first because erasing inside the loop would invalidate its iterator. It
  // also allows one batch delete and one signal for all of them.
  std::vector<ResourceId> ids;
  for (const auto& [id, entry] : entries_) {
    if (matches(id, entry)) ids.push_back(id);
  }
  if (ids.empty()) return 0;
  for (const ResourceId& id : ids) entries_.erase(id);
  if (store_) store_->delete_rows(ids);
  signal();
  return ids.size();
}

std::size_t ResourceRegistry::forget_terminals_owned_by(const protocol::AgentId& actor) {
  return forget_matching([&actor](const ResourceId&, const ResourceEntry& entry) {
    return entry.kind == ResourceKind::Terminal && entry.owner == actor;
  });
}

std::size_t ResourceRegistry::forget_browser_tabs_owned_by(const protocol::AgentId& actor) {
  return forget_matching([&actor](const ResourceId&, const ResourceEntry& entry) {
    return entry.kind == ResourceKind::Browser && entry.owner == actor;
  });
}

std::size_t ResourceRegistry::forget_files_owned_by_except(const protocol::AgentId& actor,
                                                           const std::optional<ResourceId>& keep) {
  return forget_matching([&actor, &keep](const ResourceId& id, const ResourceEntry& entry) {
    // An empty `keep` equals no id, so in that case all files of the actor are forgotten.
    return entry.kind == ResourceKind::File && entry.owner == actor && id != keep;
  });
}

// An actor who owns nothing has no entry, rather than a count of 0.
std::map<protocol::AgentId, std::size_t> ResourceRegistry::owned_resource_counts() const {
  std::map<protocol::AgentId, std::size_t> counts;
  for (const auto& [id, entry] : entries_) ++counts[entry.owner];
  return counts;
}

std::vector<OwnershipRecord> ResourceRegistry::ownership_snapshot() const {
  std::vector<OwnershipRecord> records;
  records.reserve(std::max<std::size_t>(entries_.size(), 4));
  // The map keeps its ids in ascending byte order.
  for (const auto& [id, entry] : entries_) records.push_back({id.str(), entry.owner, entry.group});
  return records;
}

std::vector<ReleasedGroup> ResourceRegistry::restore_and_release_to(
    std::vector<std::pair<ResourceId, ResourceEntry>> records, const protocol::AgentId& new_owner) {
  for (auto& [id, entry] : records) entries_.insert_or_assign(std::move(id), std::move(entry));

  // Grouping comes before any change, while the entries still name their previous owners. If a and
  // c belong to X and b to the new owner, the result is one group, X with a and c.
  std::map<protocol::AgentId, std::vector<ResourceId>> by_owner;
  for (const auto& [id, entry] : entries_) {
    if (entry.owner != new_owner) by_owner[entry.owner].push_back(id);
  }
  std::vector<ReleasedGroup> released;
  for (auto& [previous_owner, ids] : by_owner) {
    for (const ResourceId& id : ids) {
      entries_.at(id).owner = new_owner;
      if (store_) store_->set_owner(id, new_owner);
    }
    released.push_back({previous_owner, std::move(ids)});
  }
  // One signal covers the whole release; with nothing released there is none.
  if (!released.empty()) signal();
  return released;
}

ResourceRegistry restore_resource_registry(const storage::Db& db) {
  const ResourceStore store(db);
  // Pruning precedes loading, so rows dropped for age do not come back as entries.
  store.prune(kOwnershipRetention);
  auto records = store.load_all();
  ResourceRegistry registry;
  // The store must be attached before the release, or the new owners would reach the map but not
  // the table.
  registry.attach_store(store);
  for (const ReleasedGroup& group :
       registry.restore_and_release_to(std::move(records), protocol::AgentId::supervisor())) {
    base::log().info(
        "released resources held before restart back to the supervisor (record-then-release): "
        "previous owner {}, {} resources",
        group.previous_owner, group.resource_ids.size());
  }
  return registry;
}

}  // namespace tavolen::core::resources
