#include "core/resources/ownership_snapshot.h"

#include <utility>

#include "core/server/method_answers.h"

namespace tavolen::core::resources {

protocol::ResourceOwnershipSnapshot ownership_snapshot(SharedResourceRegistry& registry) {
  const auto records =
      registry.with([](const ResourceRegistry& held) { return held.ownership_snapshot(); });
  protocol::ResourceOwnershipSnapshot snapshot;
  snapshot.resources.reserve(records.size());
  for (const auto& record : records) {
    snapshot.resources.push_back({record.resource_id, record.owner, record.group});
  }
  return snapshot;
}

void bind_ownership_methods(server::MethodTable& methods, OwnershipDeps deps) {
  methods.bind_raw(
      "resource/ownership", jsonrpc::ParamsRule::kOptional,
      [deps = std::move(deps)](std::optional<jsonrpc::Value>) {
        if (!deps.registry) {
          return server::answered(protocol::to_json(protocol::ResourceOwnershipSnapshot{}));
        }
        return server::answered(protocol::to_json(ownership_snapshot(*deps.registry)));
      },
      {.notifications = server::NotificationUse::kIgnored});
}

}  // namespace tavolen::core::resources
