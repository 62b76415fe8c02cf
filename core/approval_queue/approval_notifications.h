#pragma once

#include "core/approval_queue/approval_methods.h"
#include "core/server/notification_sources.h"

namespace tavolen::core::approval_queue {

// Adds "approvals/added": the id of each proposal the queue takes (nothing
// without the queue).
void add_approval_notifications(server::NotificationSources& sources, const ApprovalDeps& deps);

}  // namespace tavolen::core::approval_queue
