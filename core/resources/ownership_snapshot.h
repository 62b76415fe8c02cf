#pragma once

#include <memory>

#include "core/resources/resource_registry.h"
#include "core/server/method_table.h"
#include "protocol/resources/ownership_records.h"

namespace tavolen::core::resources {

// The protocol list of every ownership record the registry holds now, taken
// under its lock.
protocol::ResourceOwnershipSnapshot ownership_snapshot(SharedResourceRegistry& registry);

// What the ownership method reads: the registry of who owns which resource.
struct OwnershipDeps {
  std::shared_ptr<SharedResourceRegistry> registry{};
};

// Binds "resource/ownership": the snapshot of the registry, or an empty list
// without one.
void bind_ownership_methods(server::MethodTable& methods, OwnershipDeps deps);

}  // namespace tavolen::core::resources
