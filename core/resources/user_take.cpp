#include "core/resources/user_take.h"

#include "protocol/ids.h"

namespace tavolen::core::resources {

void take_for_user(ResourceRegistry& registry, const ResourceId& id, ResourceKind kind) {
  // The user always wins over an agent that holds the resource.
  if (!registry.set_owner(id, protocol::kUserActorId)) {
    registry.record(id, kind, protocol::kUserActorId);
  }
}

}  // namespace tavolen::core::resources
