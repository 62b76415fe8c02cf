#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "core/tools/tool_effect.h"

namespace tavolen::core::tools {

// What must hold before a call runs unasked. The tool pipeline checks it; a
// call the user approved skips it.
enum class ToolGate : std::uint8_t {
  None = 0,            // runs at once
  ApprovalPolicy = 1,  // asks when the approval policy asks before writes
  FileWrites = 2,      // the policy, who holds each file it writes, the free-write zone
  Egress = 3,          // the egress rules
  PaneOwnership = 4,   // the policy, then who holds the pane it drives
  TerminalHolder = 5,  // asks when another agent holds the terminal it reads
  AlwaysAsk = 6,       // asks the user every time its prerequisites hold
  Orchestration = 7,   // the in-app orchestration flag
  SpawnReview = 8,     // the orchestration flag, then asks when the call wants a review
};

// Where a call runs.
enum class ToolRoute : std::uint8_t {
  Handler = 0,        // its registered handler, through the dispatcher
  Workspace = 1,      // the pipeline's own workers, in the caller's workspace
  Pane = 2,           // a command to the browser or terminal pane
  Agent = 3,          // the agent spawner
  CliDelegation = 4,  // a command-line agent driven in a terminal
  Mcp = 5,            // an MCP server; never in the catalogue (its names come from the listing)
};

// Which of the workspace route's workers runs the call.
enum class WorkspaceWork : std::uint8_t {
  ReadFile = 0,
  WriteFile = 1,   // writes the file its "path" names
  PatchFiles = 2,  // writes each file its "patch" names
  ShellCommand = 3,
};

enum class PaneKind : std::uint8_t { Browser = 0, Terminal = 1 };

// The command the pane route sends for a call.
struct PaneCommand {
  std::string action;  // the bridge action's name
  PaneKind pane = PaneKind::Browser;
  // True when the action sends input to the page or the terminal, so the
  // call counts as a write to that pane.
  bool drives_pane = false;

  friend bool operator==(const PaneCommand&, const PaneCommand&) = default;
};

// Which call of the agent spawner the agent route makes.
enum class AgentCall : std::uint8_t { Spawn = 0, Await = 1, Redirect = 2 };

// What the route does with the call, for the routes that carry several tools.
using RouteWork = std::variant<std::monostate, WorkspaceWork, PaneCommand, AgentCall>;

// Why a call must be refused before the user is asked, when its arguments
// alone tell; none when it may be asked for.
using ArgumentCheck = std::optional<std::string> (*)(const nlohmann::json& args);

// How the tool pipeline treats one tool: what it does, what must hold before
// it runs and where it runs. The catalogue gives every built-in tool its own;
// a registered tool outside the catalogue is routed to its handler and gated
// by its handler's effect.
struct ToolRouting {
  ToolEffect effect = ToolEffect::Read;
  ToolGate gate = ToolGate::None;
  ToolRoute route = ToolRoute::Handler;
  RouteWork work = {};
  ArgumentCheck check_before_asking = nullptr;
  // The tool ends its own work when the turn stops and answers for it, so
  // the turn waits for its answer instead of racing it.
  bool answers_its_own_stop = false;
  // Its start and end are reported as the agent's activity.
  bool reported_as_activity = false;

  friend bool operator==(const ToolRouting&, const ToolRouting&) = default;
};

// The routing of a registered tool outside the catalogue: its handler's
// effect, gated as the dispatcher gates that effect.
ToolRouting handler_routing(ToolEffect effect);

}  // namespace tavolen::core::tools
