#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/config.h"
#include "core/mcp/mcp_connection_manager.h"
#include "core/panes/pane_bridge.h"
#include "core/projects/projects_manager.h"
#include "core/resources/resource_registry.h"
#include "core/tool_pipeline/pipeline_slots.h"
#include "core/tool_pipeline/write_target.h"
#include "core/tools/dispatch_outcome.h"
#include "core/tools/tool_dispatcher.h"
#include "core/tools/tool_routing.h"
#include "core/ui_context/ui_context_store.h"
#include "core/workspace/workspace_registry.h"
#include "protocol/ids.h"
#include "runtime/cancellation_token.h"
#include "runtime/executor.h"

namespace tavolen::core::tool_pipeline {

// What the pipeline works with. The service's boot fills each slot from the
// component it already holds: the tool dispatcher with its handlers, the
// settings, the shared resource registry, the workspace registry, the
// projects manager, the interface's context store, the pane bridge, the MCP
// manager; the agent spawner and the command-line delegation once they exist.
// Only `tools` is required; every other part
// may be missing, and the routes that need it then behave as if it were not
// there (ownership is not checked without a registry, the pane tools are
// ordinary unknown tools without a bridge, ...).
struct PipelineParts {
  std::shared_ptr<const tools::ToolDispatcher> tools;
  std::optional<config::Config> config;
  std::shared_ptr<resources::SharedResourceRegistry> resources;
  std::shared_ptr<workspace::WorkspaceRegistry> workspaces;
  std::shared_ptr<const projects::ProjectsManager> projects;
  std::optional<ui_context::UiContextStore> ui_context;
  std::shared_ptr<panes::PaneBridge> panes;
  std::shared_ptr<const mcp::McpConnectionManager> mcp;
  std::shared_ptr<SubAgentSpawner> sub_agent_spawner;
  std::shared_ptr<CliDelegation> cli_delegation;
};

// A gate lets a call through (nullopt) or answers for it: NeedsApproval with
// its reason or Failed with its message, returned unchanged.
using GateVerdict = std::optional<tools::DispatchOutcome>;

// Where a library write goes when the gate lets it through.
struct LibraryWrite {
  workspace::WorkspaceState state;
  std::optional<std::filesystem::path> rehomed_root;  // the Scratch project, when re-homed
};

// A call's tool as the pipeline routes it: the catalogue's routing, or for a
// tool outside it the routing of its registered handler or of the MCP server
// that offered it.
struct RoutedTool {
  tools::ToolRouting routing = {};
  const tools::ToolHandler* handler = nullptr;  // the registered handler, if any
  std::optional<mcp::McpToolRoute> mcp = {};    // set on the MCP route
};

// What delegate_to_cli needs once its prerequisites hold.
struct CliRoute {
  std::shared_ptr<CliDelegation> delegation;
  std::filesystem::path workspace_root;
};

// The asynchronous front of the tool dispatcher: every tool call of a turn
// goes through `dispatch_call`, which looks the call's route up (`route_of`:
// the agent spawner, command-line delegation, a registered handler, an MCP
// server, the panes, the workspace's own workers), applies the gate its tool
// names (ownership of files, tabs and terminals; the free-write zone; the
// approval policy; the egress rules) and either runs the call or answers
// that it needs the user's approval or is refused. A call the user approved
// runs through `execute`, which takes the same route, skips the gates and
// takes over the resources the approval covered.
//
// Built once by the service and shared by every turn; it keeps no state of
// its own between calls. Calls of different turns run at the same time.
class ToolPipeline {
 public:
  explicit ToolPipeline(PipelineParts parts);

  runtime::Awaitable<tools::DispatchOutcome> dispatch_call(std::string tool_name,
                                                           nlohmann::json args,
                                                           protocol::AgentId caller,
                                                           runtime::CancellationToken cancel,
                                                           std::int64_t now_ms) const;

  // `approved_targets`: what the approval was granted for, as
  // `approved_write_targets` gave it for the call the model made; when
  // absent they are worked out from the arguments given.
  runtime::Awaitable<tools::DispatchOutcome> execute(
      std::string tool_name, nlohmann::json args, protocol::AgentId caller,
      runtime::CancellationToken cancel, std::int64_t now_ms,
      std::optional<std::vector<WriteTarget>> approved_targets) const;

  const PipelineParts& parts() const { return parts_; }

  // Where a call of `tool_name` goes, as both entry points route it. A route
  // whose part is not wired (no pane bridge, no workspace registry) leaves
  // the call to the registered handler, or to "unknown tool" without one.
  RoutedTool route_of(std::string_view tool_name) const;

  // Where the caller may write through any tool: its workspace's reach when
  // that is confined, else no limit beyond each tool's own.
  tools::WriteReach write_reach(const protocol::AgentId& caller) const;

  // True when the approval policy in force (onRequest, unlessTrusted) asks
  // before any write.
  bool asks_before_writes() const;

  // Delegation's terminal and the caller's workspace root, or why it cannot run.
  std::expected<CliRoute, Error> resolve_cli_delegation(const protocol::AgentId& caller) const;

  // --- Write targets and ownership ---

  // The path resolved in the caller's workspace, or unchanged when it does
  // not resolve (or there is no workspace registry).
  std::string resolve_file_key(std::string_view path, const protocol::AgentId& caller) const;
  std::vector<WriteTarget> write_targets_of_call(const tools::ToolRouting& routing,
                                                 const nlohmann::json& args,
                                                 const protocol::AgentId& caller) const;
  ActiveResources active_resources(const protocol::AgentId& caller) const;
  // What an approval of the call covers: the pane a pane-driving tool
  // writes, nothing for other pane tools, else the call's files.
  std::vector<WriteTarget> approved_write_targets(std::string_view tool_name,
                                                  const nlohmann::json& args,
                                                  const protocol::AgentId& caller) const;
  // Refuses targets the user or another agent holds; on pass claims every
  // unowned target for the caller, all under one lock.
  GateVerdict gate_writes(const protocol::AgentId& caller,
                          const std::vector<WriteTarget>& targets) const;
  // Hands the target to the caller (recording it when unknown).
  void claim_resource(const protocol::AgentId& caller, const WriteTarget& target) const;
  GateVerdict gate_terminal_read(const protocol::AgentId& caller, const nlohmann::json& args) const;

  // --- The free-write zone and the space's Scratch project ---

  std::expected<LibraryWrite, tools::NeedsApproval> gate_library_write(
      const tools::ToolRouting& routing, const nlohmann::json& args,
      const workspace::WorkspaceState& state) const;
  workspace::WorkspaceState scratch_scope_for_shell(const workspace::WorkspaceState& state) const;
  std::optional<std::filesystem::path> scratch_todo_root(std::string_view space_slug) const;

 private:
  bool flag_off(std::string_view name) const;
  // The space's guard when the state stands at a space's own level (with
  // projects to re-home into), else null.
  const workspace::SpaceGuard* space_level_guard(const workspace::WorkspaceState& state) const;
  std::optional<std::filesystem::path> scratch_root(std::string_view space_slug) const;
  // The gated routes of `dispatch_call`, one for each route. None of them is
  // a coroutine itself: the routing they read lives only until they return.
  runtime::Awaitable<tools::DispatchOutcome> dispatch_to_agent(
      const std::string& tool_name, const tools::ToolRouting& routing, nlohmann::json args,
      protocol::AgentId caller, runtime::CancellationToken cancel) const;
  runtime::Awaitable<tools::DispatchOutcome> dispatch_to_cli(
      const tools::ToolRouting& routing, nlohmann::json args, protocol::AgentId caller,
      runtime::CancellationToken cancel) const;
  runtime::Awaitable<tools::DispatchOutcome> dispatch_to_handler(std::string tool_name,
                                                                 const RoutedTool& routed,
                                                                 nlohmann::json args,
                                                                 const protocol::AgentId& caller,
                                                                 runtime::CancellationToken cancel,
                                                                 std::int64_t now_ms) const;
  runtime::Awaitable<tools::DispatchOutcome> dispatch_to_pane(const tools::ToolRouting& routing,
                                                              nlohmann::json args,
                                                              protocol::AgentId caller) const;
  runtime::Awaitable<tools::DispatchOutcome> dispatch_to_workspace(
      std::string tool_name, const tools::ToolRouting& routing, nlohmann::json args,
      const protocol::AgentId& caller, runtime::CancellationToken cancel) const;

  // The ungated routes of `execute`.
  runtime::Awaitable<tools::DispatchOutcome> execute_agent_call(
      const std::string& tool_name, const tools::ToolRouting& routing, nlohmann::json args,
      protocol::AgentId caller, runtime::CancellationToken cancel) const;
  runtime::Awaitable<tools::DispatchOutcome> execute_in_workspace(
      std::string tool_name, const tools::ToolRouting& routing, nlohmann::json args,
      const protocol::AgentId& caller, runtime::CancellationToken cancel) const;

  // What the routes share.
  GateVerdict gate_file_writes(const tools::ToolRouting& routing, const nlohmann::json& args,
                               const protocol::AgentId& caller) const;
  runtime::Awaitable<tools::DispatchOutcome> call_sub_agent_spawner(
      tools::AgentCall call, nlohmann::json args, protocol::AgentId caller,
      runtime::CancellationToken cancel) const;
  runtime::Awaitable<tools::DispatchOutcome> run_egress(std::string tool_name, nlohmann::json args,
                                                        runtime::CancellationToken cancel) const;
  runtime::Awaitable<tools::DispatchOutcome> run_pane_command(tools::PaneCommand command,
                                                              nlohmann::json args,
                                                              protocol::AgentId caller) const;

  PipelineParts parts_;
};

// Runs one of the workspace's own workers (read a file, write one, apply a
// patch, run a shell command; blocking, no stop) in the state. Never cached.
tools::DispatchOutcome run_workspace_tool(tools::WorkspaceWork work, const nlohmann::json& args,
                                          const workspace::WorkspaceState& state);

// run_workspace_tool on the blocking pool, so that no file I/O holds up the
// runtime's threads, raced against the stop: once the token fires the call
// answers "{tool} stopped by user" at once, and the file work (bounded: no
// open blocks, no read is unbounded) ends on its own.
runtime::Awaitable<tools::DispatchOutcome> run_workspace_tool_in_pool(
    std::string tool_name, tools::WorkspaceWork work, nlohmann::json args,
    workspace::WorkspaceState state, runtime::CancellationToken cancel);

// Tells the model where a re-homed write really landed; other outcomes and
// non-object values pass unchanged.
tools::DispatchOutcome annotate_redirect(tools::DispatchOutcome outcome,
                                         const tools::ToolRouting& routing,
                                         const nlohmann::json& args,
                                         const workspace::WorkspaceState& state,
                                         const std::filesystem::path& rehomed_root);

}  // namespace tavolen::core::tool_pipeline
