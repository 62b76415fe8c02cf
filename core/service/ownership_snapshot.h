#pragma once

#include "core/resources/resource_registry.h"
#include "protocol/results/result_records.h"

namespace tavolen::core::service {

// The protocol list of every ownership record the registry holds now, taken
// under its lock.
protocol::ResourceOwnershipSnapshot ownership_snapshot(resources::SharedResourceRegistry& registry);

}  // namespace tavolen::core::service
