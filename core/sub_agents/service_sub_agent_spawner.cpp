#include "core/sub_agents/service_sub_agent_spawner.h"

#include <string>
#include <utility>

#include "core/sub_agents/sub_agents.h"
#include "core/sub_agents/tavolen_service.h"

namespace tavolen::core::sub_agents {

namespace {

base::Error unavailable(const char* tool) {
  return base::Error::internal(std::string(tool) + " is unavailable (no agent spawner wired)");
}

// The sub-agent operations answer the model's text; the pipeline carries it as
// an error whose own text is that text.
tool_pipeline::AgentToolResult as_tool_result(AgentToolResult result) {
  if (!result) return std::unexpected(base::Error::internal(std::move(result).error()));
  return std::move(*result);
}

}  // namespace

void ServiceSubAgentSpawner::attach(const SubAgentDeps& deps) {
  std::lock_guard lock(mutex_);
  service_ = deps.service;
  sub_agents_ = deps.sub_agents;
  titling_ = deps.titling;
}

std::optional<SubAgentDeps> ServiceSubAgentSpawner::deps() const {
  std::lock_guard lock(mutex_);
  auto service = service_.lock();
  if (!service) return std::nullopt;
  return SubAgentDeps{std::move(service), sub_agents_, titling_};
}

runtime::Awaitable<tool_pipeline::AgentToolResult> ServiceSubAgentSpawner::spawn_agent(
    protocol::AgentId caller, nlohmann::json args, runtime::CancellationToken cancel) {
  auto held = deps();
  if (!held) co_return std::unexpected(unavailable("spawn_agent"));
  auto spawning = sub_agents::spawn_agent(std::move(*held), std::move(caller), std::move(args),
                                          std::move(cancel));
  auto spawned = co_await std::move(spawning);
  co_return as_tool_result(std::move(spawned));
}

runtime::Awaitable<tool_pipeline::AgentToolResult> ServiceSubAgentSpawner::await_agents(
    protocol::AgentId caller, nlohmann::json args, runtime::CancellationToken cancel) {
  auto held = deps();
  if (!held) co_return std::unexpected(unavailable("await_agents"));
  auto awaiting = sub_agents::await_agents(std::move(*held), std::move(caller), std::move(args),
                                           std::move(cancel));
  auto awaited = co_await std::move(awaiting);
  co_return as_tool_result(std::move(awaited));
}

runtime::Awaitable<tool_pipeline::AgentToolResult> ServiceSubAgentSpawner::redirect_agent(
    protocol::AgentId caller, nlohmann::json args) {
  auto held = deps();
  if (!held) co_return std::unexpected(unavailable("redirect_agent"));
  auto redirecting =
      sub_agents::redirect_agent(std::move(*held), std::move(caller), std::move(args));
  auto redirected = co_await std::move(redirecting);
  co_return as_tool_result(std::move(redirected));
}

}  // namespace tavolen::core::sub_agents
