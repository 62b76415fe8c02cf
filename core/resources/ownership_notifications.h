#pragma once

#include "core/resources/ownership_snapshot.h"
#include "core/server/notification_sources.h"

namespace tavolen::core::resources {

// Adds "resource/ownership": on each change of the registry, the snapshot
// of every record as it stands when the notification is sent (nothing
// without the registry).
void add_ownership_notifications(server::NotificationSources& sources, const OwnershipDeps& deps);

}  // namespace tavolen::core::resources
