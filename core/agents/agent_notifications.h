#pragma once

#include <memory>

#include "core/agents/agent_registry.h"
#include "core/server/notification_sources.h"

namespace tavolen::core::agents {

// Adds "agent/event": every change of the agent tree (nothing without the
// registry).
void add_agent_notifications(server::NotificationSources& sources,
                             const std::shared_ptr<SharedAgentRegistry>& registry);

}  // namespace tavolen::core::agents
