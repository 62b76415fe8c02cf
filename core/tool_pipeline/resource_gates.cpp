/*
 * Keeps agents from writing to files and panes that someone else holds. A call is first turned
 * into write targets, with file paths resolved to shared keys, and gate_writes then checks those
 * against the registry's owners and claims the free ones. claim_resource takes a target over
 * without asking, and gate_terminal_read applies a milder rule to reading. Without a registry the
 * gates let calls through.
 */
#include "base/utf8.h"
#include "core/tool_pipeline/tool_pipeline.h"

namespace tavolen::core::tool_pipeline {

using resources::ResourceId;
using resources::ResourceKind;
using tools::Failed;
using tools::NeedsApproval;

// Ownership is compared by key, so a path is resolved in the caller's workspace first; two agents
// naming one file differently can then meet on the same key. A path that does not resolve is used
// as given.
std::string ToolPipeline::resolve_file_key(std::string_view path,
                                           const protocol::AgentId& caller) const {
  if (!parts_.workspaces) return std::string(path);
  const auto resolved = parts_.workspaces->resolve_for(caller).resolve(path);
  if (!resolved) return std::string(path);
  return base::to_lossy_utf8(resolved->native());
}

std::vector<WriteTarget> ToolPipeline::write_targets_of_call(
    const tools::ToolRouting& routing, const nlohmann::json& args,
    const protocol::AgentId& caller) const {
  std::vector<WriteTarget> targets;
  for (const auto& path : write_paths(routing, args)) {
    targets.push_back(file_target(resolve_file_key(path, caller)));
  }
  return targets;
}

// The browser tab is looked up per agent, under its id plus "/browser", while the active terminal
// is the same for all callers.
ActiveResources ToolPipeline::active_resources(const protocol::AgentId& caller) const {
  if (!parts_.ui_context) return {};
  return ActiveResources{parts_.ui_context->active_browser_tab_for(caller.str() + "/browser"),
                         parts_.ui_context->active_terminal()};
}

std::vector<WriteTarget> ToolPipeline::approved_write_targets(
    std::string_view tool_name, const nlohmann::json& args, const protocol::AgentId& caller) const {
  const tools::ToolRouting routing = route_of(tool_name).routing;
  if (routing.route == tools::ToolRoute::Pane) {
    // A Pane route must carry a PaneCommand here, since std::get throws on any other alternative.
    const auto& command = std::get<tools::PaneCommand>(routing.work);
    if (!command.drives_pane) return {};
    return {pane_target(command, args, active_resources(caller))};
  }
  return write_targets_of_call(routing, args, caller);
}

// Works in two passes inside one registry callback: all targets are checked, then the free ones
// are recorded. If A is free and B is held by another agent, the call returns at B and A stays
// unclaimed.
GateVerdict ToolPipeline::gate_writes(const protocol::AgentId& caller,
                                      const std::vector<WriteTarget>& targets) const {
  if (!parts_.resources) return std::nullopt;
  return parts_.resources->with([&](resources::ResourceRegistry& registry) -> GateVerdict {
    std::vector<const WriteTarget*> unowned;
    for (const auto& target : targets) {
      const auto owner = registry.owner(target.resource);
      if (!owner) {
        unowned.push_back(&target);
        continue;
      }
      if (*owner == caller) continue;
      if (*owner == protocol::AgentId::user()) {
        // The user's hold is a failure, not a question, and a file gets its own text because
        // closing the tab is the way to free it.
        if (target.kind == ResourceKind::File) {
          return Failed{target.label +
                        " is open in your editor — close that tab or switch to another file and "
                        "I'll pick it up"};
        }
        return Failed{target.label +
                      " is currently controlled by you; the agent can't take it without your "
                      "say-so"};
      }
      return NeedsApproval{target.label +
                           " is currently held by another agent; handing it over needs your "
                           "approval"};
    }
    for (const auto* target : unowned) registry.record(target->resource, target->kind, caller);
    return std::nullopt;
  });
}

void ToolPipeline::claim_resource(const protocol::AgentId& caller,
                                  const WriteTarget& target) const {
  if (!parts_.resources) return;
  parts_.resources->with([&](resources::ResourceRegistry& registry) {
    // Changes the owner of a known resource; a false answer leads to a fresh record instead.
    if (!registry.set_owner(target.resource, caller)) {
      registry.record(target.resource, target.kind, caller);
    }
  });
}

GateVerdict ToolPipeline::gate_terminal_read(const protocol::AgentId& caller,
                                             const nlohmann::json& args) const {
  if (!parts_.resources) return std::nullopt;
  auto id = pane_id_arg(args);
  if (!id) id = active_resources(caller).terminal;
  // With neither an id in the arguments nor an active terminal, the check falls to terminal 0.
  const std::uint64_t terminal = id.value_or(0);
  const auto owner = parts_.resources->with([&](resources::ResourceRegistry& registry) {
    return registry.owner(ResourceId::for_terminal(terminal));
  });
  // Reading is allowed on the user's terminal, which gate_writes would refuse; another agent's
  // still needs approval.
  if (!owner || *owner == caller || *owner == protocol::AgentId::user()) return std::nullopt;
  return NeedsApproval{"terminal " + std::to_string(terminal) +
                       " is currently held by another agent; reading its scrollback needs your "
                       "approval"};
}

}  // namespace tavolen::core::tool_pipeline
