#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/agents/agent_registry.h"
#include "core/config/config.h"
#include "core/resources/resource_registry.h"
#include "core/server/method_table.h"
#include "core/turns/turn_registry.h"
#include "protocol/agents/agent_params.h"
#include "protocol/tasks/task_params.h"

namespace tavolen::core::sub_agents {

// What the methods over the agent tree use: the registry (each method fails
// with "no agent registry" without it), the resource owners (every count is 0
// without them), the settings (messages are enabled without them) and the
// live actors' queues (without them a message is only published).
struct AgentTreeDeps {
  std::shared_ptr<agents::SharedAgentRegistry> agents;
  std::shared_ptr<resources::SharedResourceRegistry> resources;
  std::optional<config::Config> config;
  std::shared_ptr<turns::TurnRegistry> actors;
  // For tests: runs once a message's recipient has passed the checks, just
  // before the message is delivered, with the registry's lock held.
  std::function<void()> before_delivery{};
};

// Who sends an "agent/message": a connection speaks for the user, so its
// sender may only be the supervisor or a chat root; an agent's own actor
// sends under its real id.
enum class MessageOrigin { kConnection, kAgent };

server::RequestResult agent_list(const AgentTreeDeps& deps,
                                 const protocol::AgentListParams& params);
server::RequestResult tasks_list(const AgentTreeDeps& deps,
                                 const protocol::TasksListParams& params);
server::RequestResult tasks_get(const AgentTreeDeps& deps, const protocol::TasksGetParams& params);
// Delivers the message to a running agent of the sender's subtree and
// publishes it; answers null.
server::RequestResult agent_message(const AgentTreeDeps& deps,
                                    const protocol::AgentMessageParams& params,
                                    MessageOrigin origin);

// "agent/list", "tasks/list", "tasks/get" and "agent/message" (the last
// handed the connection, so it knows it speaks for the user).
void bind_agent_tree_methods(server::MethodTable& methods, const AgentTreeDeps& deps);

}  // namespace tavolen::core::sub_agents
