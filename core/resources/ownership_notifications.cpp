/*
 * Turns each change signal of the registry into a notification carrying the full ownership
 * snapshot.
 */
#include "core/resources/ownership_notifications.h"

namespace tavolen::core::resources {

void add_ownership_notifications(server::NotificationSources& sources, const OwnershipDeps& deps) {
  const auto& registry = deps.registry;
  if (!registry) return;
  // Both callbacks hold the shared pointer, so the registry lives as long as they do.
  auto subscribe = [registry] {
    return registry->with([](const ResourceRegistry& held) { return held.subscribe(); });
  };
  // The signal carries no record; the state is read afresh.
  auto snapshot = [registry](OwnershipChanged) {
    return jsonrpc::JsonRpcNotification{"resource/ownership",
                                        protocol::to_json(ownership_snapshot(*registry))};
  };
  sources.add_channel(std::move(subscribe), std::move(snapshot));
}

}  // namespace tavolen::core::resources
