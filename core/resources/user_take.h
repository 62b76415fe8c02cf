#pragma once

#include "core/resources/resource_id.h"
#include "core/resources/resource_registry.h"

namespace tavolen::core::resources {

// The user becomes the resource's owner: over any agent that held it
// (creator and group stay), or in a new record created by the user. Run
// with the registry locked.
void take_for_user(ResourceRegistry& registry, const ResourceId& id, ResourceKind kind);

// take_for_user under the registry's lock. The caller works out `id` first,
// so no other store is read while the registry is locked. Without a
// registry nothing happens.
void user_take(SharedResourceRegistry* registry, const ResourceId& id, ResourceKind kind);

// The user hands back every resource of the kind it holds: their records
// go, and the next agent claim takes them. Without a registry nothing
// happens.
void user_hand_back(SharedResourceRegistry* registry, ResourceKind kind);

}  // namespace tavolen::core::resources
