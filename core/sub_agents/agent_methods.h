#pragma once

#include <memory>

#include "core/server/method_table.h"

namespace tavolen::core::turn_machinery {
class TavolenService;
}  // namespace tavolen::core::turn_machinery

namespace tavolen::core::sub_agents {

// What the agent methods use: the turn machinery whose sub-agents they
// spawn, await, redirect and cancel.
struct AgentMethodDeps {
  std::shared_ptr<turn_machinery::TavolenService> service;
};

// "agent/spawn" and "agent/result" (each answered from a task of its own),
// "agent/cancel" and "agent/redirect".
void bind_agent_methods(server::MethodTable& methods, const AgentMethodDeps& deps);

}  // namespace tavolen::core::sub_agents
