/*
 * Serves the registry's ownership records in their protocol form, on request and for other callers
 * of the snapshot.
 */
#include "core/resources/ownership_snapshot.h"

#include <utility>

#include "core/server/method_answers.h"
#include "jsonrpc/lenient_mapper.h"

namespace tavolen::core::resources {

protocol::ResourceOwnershipSnapshot ownership_snapshot(SharedResourceRegistry& registry) {
  // The lock covers just this copy; the conversion below works on the copy, so it does not hold up
  // other users of the registry.
  const auto records =
      registry.with([](const ResourceRegistry& held) { return held.ownership_snapshot(); });
  protocol::ResourceOwnershipSnapshot snapshot;
  snapshot.resources.reserve(records.size());
  for (const auto& record : records) {
    snapshot.resources.push_back({record.resource_id, record.owner.str(), record.group});
  }
  return snapshot;
}

void bind_ownership_methods(server::MethodTable& methods, OwnershipDeps deps) {
  // The handler owns its dependencies, so the registry stays alive while it is bound.
  methods.bind<jsonrpc::NoParams>(
      "resource/ownership",
      [deps = std::move(deps)](jsonrpc::NoParams) -> server::RequestResult {
        if (!deps.registry) return protocol::to_json(protocol::ResourceOwnershipSnapshot{});
        return protocol::to_json(ownership_snapshot(*deps.registry));
      },
      {.notifications = server::NotificationUse::kIgnored});
}

}  // namespace tavolen::core::resources
