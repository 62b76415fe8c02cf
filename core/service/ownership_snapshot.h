#pragma once

#include "core/resources/resource_registry.h"
#include "core/server/method_table.h"
#include "protocol/results/result_records.h"

namespace tavolen::core::service {

// The protocol list of every ownership record the registry holds now, taken
// under its lock.
protocol::ResourceOwnershipSnapshot ownership_snapshot(resources::SharedResourceRegistry& registry);

class TavolenService;

// Binds "resource/ownership": the snapshot of the service's resource
// registry, or an empty list without one.
void bind_ownership_methods(server::MethodTable& methods, const TavolenService& service);

}  // namespace tavolen::core::service
