/*
 * Publishes agent events as "agent/event" notifications; the subscribing lambda holds its own
 * shared pointer, so the registry lives at least as long as the lambda does.
 */
#include "core/agents/agent_notifications.h"

#include <utility>

#include "protocol/results/notification_payloads.h"

namespace tavolen::core::agents {
namespace {

jsonrpc::JsonRpcNotification agent_event(protocol::AgentEvent event) {
  return {"agent/event", protocol::to_json(protocol::AgentEventParams{std::move(event)})};
}

}  // namespace

void add_agent_notifications(server::NotificationSources& sources,
                             const std::shared_ptr<SharedAgentRegistry>& registry) {
  if (!registry) return;
  sources.add_channel([registry] { return registry->subscribe(); }, agent_event);
}

}  // namespace tavolen::core::agents
