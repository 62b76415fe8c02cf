#include "core/service/ownership_snapshot.h"

namespace tavolen::core::service {

protocol::ResourceOwnershipSnapshot ownership_snapshot(
    resources::SharedResourceRegistry& registry) {
  const auto records = registry.with(
      [](const resources::ResourceRegistry& held) { return held.ownership_snapshot(); });
  protocol::ResourceOwnershipSnapshot snapshot;
  snapshot.resources.reserve(records.size());
  for (const auto& record : records) {
    snapshot.resources.push_back({record.resource_id, record.owner, record.group});
  }
  return snapshot;
}

}  // namespace tavolen::core::service
