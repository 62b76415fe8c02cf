#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/resources/resource_id.h"
#include "core/resources/resource_store.h"
#include "protocol/ids.h"
#include "runtime/broadcast.h"

namespace tavolen::core::resources {

// A change signal: carries nothing; a receiver reads a fresh snapshot.
struct OwnershipChanged {};

// How many signals a receiver may fall behind before it loses the oldest.
inline constexpr std::size_t kOwnershipSignalRoom = 16;

// One entry of the ownership snapshot.
struct OwnershipRecord {
  std::string resource_id;
  protocol::AgentId owner;
  std::string group;

  friend bool operator==(const OwnershipRecord&, const OwnershipRecord&) = default;
};

// The resources handed from one previous owner at start-up.
struct ReleasedGroup {
  protocol::AgentId previous_owner;
  std::vector<ResourceId> resource_ids;

  friend bool operator==(const ReleasedGroup&, const ReleasedGroup&) = default;
};

// Who created and who may write each file, browser tab and terminal: at most
// one writer per resource. Every change is mirrored to the attached store and
// followed by one signal on `changes`. No operation fails. Has no lock of its
// own: its users share it through `SharedResourceRegistry`.
class ResourceRegistry {
 public:
  ResourceRegistry();

  void attach_store(ResourceStore store) { store_.emplace(std::move(store)); }

  // A receiver of the signals sent from now on.
  runtime::BroadcastReceiver<OwnershipChanged> subscribe() const { return changes_.subscribe(); }

  // Records the resource as created and owned by the actor, replacing any
  // earlier entry whole.
  ResourceEntry record(const ResourceId& id, ResourceKind kind, const protocol::AgentId& actor);
  std::optional<protocol::AgentId> owner(const ResourceId& id) const;
  // False when the id is not recorded; the group and creator stay.
  bool set_owner(const ResourceId& id, const protocol::AgentId& new_owner);
  bool forget(const ResourceId& id);
  std::size_t forget_terminals_owned_by(const protocol::AgentId& actor);
  std::size_t forget_browser_tabs_owned_by(const protocol::AgentId& actor);
  // The actor's files, except the one to keep.
  std::size_t forget_files_owned_by_except(const protocol::AgentId& actor,
                                           const std::optional<ResourceId>& keep);
  // Entries per owner; owners of nothing are absent.
  std::map<protocol::AgentId, std::size_t> owned_resource_counts() const;
  // One record per entry, ascending by id bytes.
  std::vector<OwnershipRecord> ownership_snapshot() const;
  // The start-up hand-over: takes the loaded records as they are, then gives
  // every resource not owned by `new_owner` to it. Groups by previous owner,
  // in owner order.
  std::vector<ReleasedGroup> restore_and_release_to(
      std::vector<std::pair<ResourceId, ResourceEntry>> records,
      const protocol::AgentId& new_owner);

 private:
  template <class Matches>
  std::size_t forget_matching(Matches matches);
  void signal() { changes_.send(OwnershipChanged{}); }

  std::map<ResourceId, ResourceEntry> entries_;
  runtime::BroadcastSender<OwnershipChanged> changes_;
  std::optional<ResourceStore> store_;
};

// The registry behind the one mutex that the tool dispatcher, the request
// server and the service share; every operation, store writes included,
// runs under it, so no two changes interleave.
class SharedResourceRegistry {
 public:
  explicit SharedResourceRegistry(ResourceRegistry registry) : registry_(std::move(registry)) {}

  template <class Operation>
  auto with(Operation&& operation) {
    std::lock_guard hold(mutex_);
    return std::forward<Operation>(operation)(registry_);
  }

 private:
  std::mutex mutex_;
  ResourceRegistry registry_;
};

// The boot's registry: prunes the table to the newest rows, loads them and
// hands every resource held before the restart to the supervising root agent
// ("agent:root"), with one diagnostic per previous owner.
ResourceRegistry restore_resource_registry(const storage::Db& db);

}  // namespace tavolen::core::resources
