#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "core/sub_agents/sub_agents.h"
#include "core/tool_pipeline/pipeline_slots.h"

namespace tavolen::core::sub_agents {

// The agent tools as the service carries them out, for the tool pipeline.
// It holds the service weakly (the service owns the pipeline): made empty
// before the pipeline, attached once the service exists; without a live
// service each tool answers that it is unavailable.
class ServiceSubAgentSpawner : public tool_pipeline::SubAgentSpawner {
 public:
  void attach(const SubAgentDeps& deps);

  runtime::Awaitable<tool_pipeline::AgentToolResult> spawn_agent(
      protocol::AgentId caller, nlohmann::json args, runtime::CancellationToken cancel) override;
  runtime::Awaitable<tool_pipeline::AgentToolResult> await_agents(
      protocol::AgentId caller, nlohmann::json args, runtime::CancellationToken cancel) override;
  runtime::Awaitable<tool_pipeline::AgentToolResult> redirect_agent(protocol::AgentId caller,
                                                                    nlohmann::json args) override;

 private:
  // The sub-agents with the service, while the service is there.
  std::optional<SubAgentDeps> deps() const;

  mutable std::mutex mutex_;
  std::weak_ptr<turn_machinery::TurnMachinery> service_;
  // The rest of the Deps, without the service.
  SubAgentDeps deps_;
};

}  // namespace tavolen::core::sub_agents
