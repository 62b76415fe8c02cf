#pragma once

#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "core/error.h"
#include "core/tools/dispatch_outcome.h"
#include "protocol/ids.h"
#include "runtime/cancellation_token.h"
#include "runtime/executor.h"

namespace tavolen::core::tool_pipeline {

// What an agent tool yields: its JSON value, or the error whose text the
// model sees.
using AgentToolResult = std::expected<nlohmann::json, Error>;

// The agent tools (spawn_agent, await_agents, redirect_agent) as the core
// service carries them out. The pipeline holds one when the service has
// wired it; without one these tools answer that they are unavailable.
class SubAgentSpawner {
 public:
  virtual ~SubAgentSpawner() = default;
  virtual runtime::Awaitable<AgentToolResult> spawn_agent(protocol::AgentId caller,
                                                          nlohmann::json args,
                                                          runtime::CancellationToken cancel) = 0;
  virtual runtime::Awaitable<AgentToolResult> await_agents(protocol::AgentId caller,
                                                           nlohmann::json args,
                                                           runtime::CancellationToken cancel) = 0;
  virtual runtime::Awaitable<AgentToolResult> redirect_agent(protocol::AgentId caller,
                                                             nlohmann::json args) = 0;
};

// Delegation of a task to a command-line agent in a terminal pane: the
// terminal bridge together with the driver that types into it and waits.
// Without one, delegate_to_cli answers that no terminal bridge is wired.
class CliDelegation {
 public:
  virtual ~CliDelegation() = default;
  // Runs the delegation in `workspace_root` until it ends or `cancel` fires.
  virtual runtime::Awaitable<tools::DispatchOutcome> drive_cli_delegation(
      std::filesystem::path workspace_root, nlohmann::json args, protocol::AgentId caller,
      runtime::CancellationToken cancel) = 0;
};

}  // namespace tavolen::core::tool_pipeline
