#pragma once

// The agent tools' edge: the model's JSON arguments read into the records of
// the sub-agent operations, and their answers written as the JSON the model
// is shown. A failure is the error whose own text the model sees.

#include <nlohmann/json.hpp>

#include "core/sub_agents/sub_agents.h"
#include "core/tool_pipeline/pipeline_slots.h"

namespace tavolen::core::sub_agents {

// "spawn_agent": {"agent_id", "thread_id", "status": "running", "task_title"
// when the spawn had a task card}, or {"status": "blocked", "reason"}.
runtime::Awaitable<tool_pipeline::AgentToolResult> spawn_agent_tool(
    SubAgentDeps deps, protocol::AgentId caller, nlohmann::json args,
    runtime::CancellationToken token);

// "await_agents": {"results": [...]}, one entry for each non-blank id of
// "agent_ids".
runtime::Awaitable<tool_pipeline::AgentToolResult> await_agents_tool(
    SubAgentDeps deps, protocol::AgentId caller, nlohmann::json args,
    runtime::CancellationToken token);

// "redirect_agent": {"agent_id", "status": "redirected"}, or a refusal as
// {"agent_id", "status": "error", "error"}.
runtime::Awaitable<tool_pipeline::AgentToolResult> redirect_agent_tool(SubAgentDeps deps,
                                                                       protocol::AgentId caller,
                                                                       nlohmann::json args);

}  // namespace tavolen::core::sub_agents
