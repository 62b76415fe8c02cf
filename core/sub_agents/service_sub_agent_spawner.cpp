/*
 * Forwards the pipeline's agent tools to the functions that carry them out, using the dependencies
 * stored by attach. Each call first takes its own copy through deps(), which turns the weak
 * service pointer into a strong one for that call. Before attach, or once the service is gone, the
 * call returns an error naming the tool.
 */
#include "core/sub_agents/service_sub_agent_spawner.h"

#include <string>
#include <utility>

#include "core/sub_agents/agent_tools.h"
#include "core/turn_machinery/turn_machinery.h"

namespace tavolen::core::sub_agents {

namespace {

base::Error unavailable(const char* tool) {
  return base::Error::internal(std::string(tool) + " is unavailable (no agent spawner wired)");
}

}  // namespace

void ServiceSubAgentSpawner::attach(const SubAgentDeps& deps) {
  std::lock_guard lock(mutex_);
  service_ = deps.service;
  deps_ = deps;
  // The copy just made holds a strong pointer; keeping it would have the service and its pipeline
  // own each other, and neither would be freed.
  deps_.service = nullptr;
}

std::optional<SubAgentDeps> ServiceSubAgentSpawner::deps() const {
  // Service and remaining dependencies are read under one lock, so they come from the same attach.
  // The lock ends with this call and is not held while a tool is awaited.
  std::lock_guard lock(mutex_);
  auto service = service_.lock();
  if (!service) return std::nullopt;
  SubAgentDeps deps = deps_;
  deps.service = std::move(service);
  return deps;
}

runtime::Awaitable<tool_pipeline::AgentToolResult> ServiceSubAgentSpawner::spawn_agent(
    protocol::AgentId caller, nlohmann::json args, runtime::CancellationToken cancel) {
  auto held = deps();
  if (!held) co_return std::unexpected(unavailable("spawn_agent"));
  auto spawning =
      spawn_agent_tool(std::move(*held), std::move(caller), std::move(args), std::move(cancel));
  auto spawned = co_await std::move(spawning);
  co_return spawned;
}

runtime::Awaitable<tool_pipeline::AgentToolResult> ServiceSubAgentSpawner::await_agents(
    protocol::AgentId caller, nlohmann::json args, runtime::CancellationToken cancel) {
  auto held = deps();
  if (!held) co_return std::unexpected(unavailable("await_agents"));
  auto awaiting =
      await_agents_tool(std::move(*held), std::move(caller), std::move(args), std::move(cancel));
  auto awaited = co_await std::move(awaiting);
  co_return awaited;
}

runtime::Awaitable<tool_pipeline::AgentToolResult> ServiceSubAgentSpawner::redirect_agent(
    protocol::AgentId caller, nlohmann::json args) {
  auto held = deps();
  if (!held) co_return std::unexpected(unavailable("redirect_agent"));
  auto redirecting = redirect_agent_tool(std::move(*held), std::move(caller), std::move(args));
  auto redirected = co_await std::move(redirecting);
  co_return redirected;
}

}  // namespace tavolen::core::sub_agents
