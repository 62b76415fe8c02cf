#include "core/service/ownership_snapshot.h"

#include <utility>

#include "core/server/method_answers.h"
#include "core/service/tavolen_service.h"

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

void bind_ownership_methods(server::MethodTable& methods, const TavolenService& service) {
  methods.bind_raw(
      "resource/ownership", jsonrpc::ParamsRule::kOptional,
      [&service](std::optional<jsonrpc::Value>) {
        const auto& registry = service.resources();
        if (!registry) {
          return server::answered(protocol::to_json(protocol::ResourceOwnershipSnapshot{}));
        }
        return server::answered(protocol::to_json(ownership_snapshot(*registry)));
      },
      {.notifications = server::NotificationUse::kIgnored});
}

}  // namespace tavolen::core::service
