#pragma once

#include "core/resources/resource_id.h"
#include "core/resources/resource_registry.h"

namespace tavolen::core::resources {

// The user becomes the resource's owner: over any agent that held it
// (creator and group stay), or in a new record created by the user. Run
// with the registry locked.
void take_for_user(ResourceRegistry& registry, const ResourceId& id, ResourceKind kind);

}  // namespace tavolen::core::resources
