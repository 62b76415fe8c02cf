/*
 * Sends a tool call to the part that can run it and folds every answer into one DispatchOutcome.
 * `dispatch_call` takes new calls: it looks up the route, lets that route's gate refuse, ask or
 * pass, and then starts the work. `execute` takes calls the user has approved: it looks up the
 * same route, claims the resources the approval covered and runs the call. The decisions are made
 * in plain functions, which hand owned values to small coroutines that do the waiting. The wired
 * parts in `parts_` are the only state shared between calls.
 */
#include "core/tool_pipeline/tool_pipeline.h"

#include "core/mcp/mcp_tool_call.h"
#include "core/tool_catalogue/tool_catalogue.h"
#include "core/tool_pipeline/private_navigation.h"
#include "core/tool_pipeline/spawn_review.h"
#include "core/tools/builtin/shell_run.h"
#include "core/tools/run_http_get.h"
#include "core/tools/tool_args.h"

namespace tavolen::core::tool_pipeline {

using nlohmann::json;
using protocol::AgentId;
using runtime::Awaitable;
using runtime::CancellationToken;
using tools::AgentCall;
using tools::Completed;
using tools::DispatchOutcome;
using tools::Failed;
using tools::NeedsApproval;
using tools::ToolGate;
using tools::ToolRoute;
using tools::ToolRouting;
using tools::WorkspaceWork;

namespace {

// Switches both the agent route and the command-line delegation, on new and on approved calls.
// `disabled_text` spells the name out again, so a rename has to change both places.
constexpr std::string_view kOrchestrateFlag = "inapp_orchestrate";

std::string disabled_text(std::string_view name) {
  return std::string(name) + " is disabled (flags.inapp_orchestrate = false)";
}

std::string unavailable_text(std::string_view name) {
  return std::string(name) + " is unavailable (no agent spawner wired)";
}

// An agent error is an object whose text has to be taken out for Failed, whereas the error in
// `from_tool_result` goes into Failed as it is.
DispatchOutcome from_agent_result(AgentToolResult result) {
  if (!result) return Failed{result.error().own_text()};
  return Completed{std::move(*result), false};
}

DispatchOutcome from_tool_result(tools::ToolResult result) {
  if (!result) return Failed{std::move(result).error()};
  return Completed{std::move(*result), false};
}

// Wraps an outcome that is already decided, so that a plain function can return it where its other
// branches return running work. The parameter is taken by value, so the coroutine frame owns the
// outcome until it is awaited.
Awaitable<DispatchOutcome> ready(DispatchOutcome outcome) { co_return outcome; }

// Context, arguments and token are taken by value because the caller's own variables may be gone
// by the time the shell command ends.
Awaitable<DispatchOutcome> run_shell(tools::ShellToolContext context, json args,
                                     CancellationToken cancel) {
  auto run = tools::run_shell_tool(std::move(context), std::move(args), std::move(cancel));
  auto result = co_await std::move(run);
  co_return from_tool_result(std::move(result));
}

// Throws std::bad_variant_access when the routing carries another kind of work, so call it only
// for a routing known to be on the Workspace route.
WorkspaceWork workspace_work(const ToolRouting& routing) {
  return std::get<WorkspaceWork>(routing.work);
}

// The routing of a tool the catalogue does not route, or whose route's part
// is not wired: its registered handler's, or that of a reading tool when
// none is registered (the dispatcher then answers "unknown tool").
ToolRouting unrouted(const tools::ToolHandler* handler) {
  return tools::handler_routing(handler ? handler->effect() : tools::ToolEffect::Read);
}

}  // namespace

ToolPipeline::ToolPipeline(PipelineParts parts) : parts_(std::move(parts)) {}

// The profile is asked for on each call and the answer is not kept, so each gate decides by what
// the dispatcher reports at that moment.
bool ToolPipeline::asks_before_writes() const {
  const auto policy = parts_.tools->effective_profile().approval_policy;
  return policy == safety::ApprovalPolicy::OnRequest ||
         policy == safety::ApprovalPolicy::UnlessTrusted;
}

// Without a configuration this returns false, so a flag counts as on when no settings are wired.
bool ToolPipeline::flag_off(std::string_view name) const {
  return parts_.config && !parts_.config->flag(name);
}

tools::WriteReach ToolPipeline::write_reach(const AgentId& caller) const {
  if (!parts_.workspaces) return tools::WriteReach::unlimited();
  return tools::WriteReach::of(parts_.workspaces->resolve_for(caller));
}

// The catalogue is consulted first and a match returns early, so an MCP server cannot take over
// the name of a builtin tool. The handler is looked up in either case, because a catalogue tool
// may still end up with it.
RoutedTool ToolPipeline::route_of(std::string_view tool_name) const {
  RoutedTool routed{.handler = parts_.tools->handler(tool_name)};
  if (const tools::ToolSpec* spec = tool_catalogue::find_builtin_tool(tool_name)) {
    // This is a copy, since the lines below may change the routing for this call while the
    // catalogue's entry must stay as it is.
    routed.routing = spec->routing;
    if (routed.routing.route == ToolRoute::Pane && !parts_.panes) {
      // The whole routing is replaced here, gate and pane command included. The workspace case
      // below changes the route alone and keeps the gate.
      routed.routing = unrouted(routed.handler);
    }
    // Without a workspace registry the file writers still pass their file
    // gate before the handler runs them in the global workspace.
    if (routed.routing.route == ToolRoute::Workspace && !parts_.workspaces) {
      routed.routing.route = ToolRoute::Handler;
    }
    return routed;
  }
  routed.routing = unrouted(routed.handler);
  // Only names the last MCP listing offered go to a server: any other name,
  // "server::tool" forms included, stays with the handlers (and ends as an
  // unknown tool there). Such names always hold "__" or run to the full
  // length, so none of them is a catalogue name; a network tool registered
  // under one keeps its egress rules. A new call and an approved one take
  // this same route, so an approval always runs where it was asked for.
  if (parts_.mcp && routed.routing.gate != ToolGate::Egress) {
    if (auto server = parts_.mcp->resolve(tool_name)) {
      // Only the route changes. The gate and effect from `unrouted` stay in place, but the MCP
      // branches of both entry points do not read them.
      routed.routing.route = ToolRoute::Mcp;
      routed.mcp = std::move(server);
    }
  }
  return routed;
}

// The flag is checked before the wiring, so a switched-off tool reports Denied even when its parts
// are missing too; a missing part is an internal error. Both entry points call this, so the
// prerequisites are checked again when an approved call comes back.
std::expected<CliRoute, Error> ToolPipeline::resolve_cli_delegation(const AgentId& caller) const {
  if (flag_off(kOrchestrateFlag)) {
    return std::unexpected(Error::with_text(Error::Kind::Denied, disabled_text("delegate_to_cli")));
  }
  if (!parts_.cli_delegation) {
    return std::unexpected(
        Error::internal("delegate_to_cli is unavailable (no terminal bridge wired)"));
  }
  if (!parts_.workspaces) {
    return std::unexpected(
        Error::internal("delegate_to_cli is unavailable (no workspace scope wired)"));
  }
  return CliRoute{parts_.cli_delegation, parts_.workspaces->resolve_for(caller).origin};
}

// Not a coroutine itself: each route is a small one of its own (g++ 12 warns
// falsely on the frame of one large coroutine), and the gates run when the
// call is made.
Awaitable<DispatchOutcome> ToolPipeline::dispatch_call(std::string tool_name, json args,
                                                       AgentId caller, CancellationToken cancel,
                                                       std::int64_t now_ms) const {
  // Arguments the model wrote as no JSON value never reach a tool, which
  // would only see them missing.
  if (auto unreadable = tools::unreadable_input_text(args)) {
    return ready(Failed{std::move(*unreadable)});
  }
  // `routed` is gone once this function returns, which may be long before the work ends. Whatever
  // a coroutine needs from it must be copied or moved into that coroutine, not held by reference.
  RoutedTool routed = route_of(tool_name);
  switch (routed.routing.route) {
    case ToolRoute::Agent:
      return dispatch_to_agent(tool_name, routed.routing, std::move(args), std::move(caller),
                               std::move(cancel));
    case ToolRoute::CliDelegation:
      return dispatch_to_cli(routed.routing, std::move(args), std::move(caller), std::move(cancel));
    case ToolRoute::Mcp:
      // route_of sets the MCP route and its server together.
      if (!routed.mcp) break;
      return mcp::run_mcp_tool(*parts_.tools, *parts_.mcp, std::move(routed.mcp->server),
                               std::move(routed.mcp->tool), std::move(args), std::move(cancel));
    // A pane call is not handed the cancellation token, unlike the other routes in this switch.
    case ToolRoute::Pane:
      return dispatch_to_pane(routed.routing, std::move(args), std::move(caller));
    case ToolRoute::Workspace:
      return dispatch_to_workspace(std::move(tool_name), routed.routing, std::move(args), caller,
                                   std::move(cancel));
    case ToolRoute::Handler:
      break;
  }
  // Reached by the Handler route and by an MCP route that has no server set.
  return dispatch_to_handler(std::move(tool_name), routed, std::move(args), caller,
                             std::move(cancel), now_ms);
}

// Being a plain function, it claims resources and remembers an egress host during the call itself,
// before the returned awaitable is awaited. Agent, command-line and egress calls return before the
// targets are worked out, so they claim nothing here.
Awaitable<DispatchOutcome> ToolPipeline::execute(
    std::string tool_name, json args, AgentId caller, CancellationToken cancel, std::int64_t now_ms,
    std::optional<std::vector<WriteTarget>> approved_targets) const {
  RoutedTool routed = route_of(tool_name);
  const ToolRouting& routing = routed.routing;
  if (routing.route == ToolRoute::Agent) {
    return execute_agent_call(tool_name, routing, std::move(args), std::move(caller),
                              std::move(cancel));
  }
  if (routing.route == ToolRoute::CliDelegation) {
    auto route = resolve_cli_delegation(caller);
    if (!route) return ready(Failed{route.error().own_text()});
    return route->delegation->drive_cli_delegation(
        std::move(route->workspace_root), std::move(args), std::move(caller), std::move(cancel));
  }
  // Without a registered handler an egress call does not stop here but goes on to the dispatcher
  // at the end.
  if (routing.route == ToolRoute::Handler && routing.gate == ToolGate::Egress && routed.handler) {
    // Has to come before the next line, which moves `args` away.
    parts_.tools->remember_egress_host(args, now_ms);
    return run_egress(std::move(tool_name), std::move(args), std::move(cancel));
  }

  // An absent list and an empty one differ. With nullopt the targets are worked out from `args`;
  // with an empty vector the approval covered nothing, so nothing is claimed.
  const std::vector<WriteTarget> targets = approved_targets
                                               ? std::move(*approved_targets)
                                               : approved_write_targets(tool_name, args, caller);
  if (routing.route == ToolRoute::Pane) {
    const auto& command = std::get<tools::PaneCommand>(routing.work);
    // The targets may have been handed in by the caller, so the command itself is checked again:
    // one that does not drive a pane claims none of them.
    if (command.drives_pane) {
      for (const auto& target : targets) claim_resource(caller, target);
    }
    // The user approved where this call goes, a private address included.
    if (opens_address(command)) args = with_approval_mark(std::move(args));
    return run_pane_command(command, std::move(args), std::move(caller));
  }
  // The claims are made before the work starts, so the ownership is on record while the call
  // writes. Nothing here gives them back if the work then fails.
  for (const auto& target : targets) claim_resource(caller, target);

  if (routing.route == ToolRoute::Workspace) {
    return execute_in_workspace(std::move(tool_name), routing, std::move(args), caller,
                                std::move(cancel));
  }
  // An approved MCP call goes to its server: the user's yes is the approval
  // the server route would otherwise ask for again.
  if (routing.route == ToolRoute::Mcp && routed.mcp) {
    return mcp::run_approved_mcp_tool(*parts_.mcp, std::move(routed.mcp->server),
                                      std::move(routed.mcp->tool), std::move(args),
                                      std::move(cancel));
  }
  // The caller's write reach goes along with an approved call too: the approval skips the gates
  // but does not drop the reach.
  return ready(parts_.tools->execute_approved(tool_name, args, write_reach(caller), now_ms));
}

// --- The gated routes ---

Awaitable<DispatchOutcome> ToolPipeline::dispatch_to_agent(const std::string& tool_name,
                                                           const ToolRouting& routing, json args,
                                                           AgentId caller,
                                                           CancellationToken cancel) const {
  // Checked first, so that a switched-off tool is refused without putting a spawn before the user
  // for review.
  if (flag_off(kOrchestrateFlag)) return ready(Failed{disabled_text(tool_name)});
  if (routing.gate == ToolGate::SpawnReview && spawn_wants_review(args)) {
    return ready(NeedsApproval{});
  }
  if (!parts_.sub_agent_spawner) return ready(Failed{unavailable_text(tool_name)});
  return call_sub_agent_spawner(std::get<AgentCall>(routing.work), std::move(args),
                                std::move(caller), std::move(cancel));
}

Awaitable<DispatchOutcome> ToolPipeline::dispatch_to_cli(const ToolRouting& routing, json args,
                                                         AgentId caller,
                                                         CancellationToken cancel) const {
  // Resolved before the gate asks, so the user is not asked to approve a delegation that cannot
  // run. The route is dropped when the answer is NeedsApproval, and `execute` resolves it anew.
  auto route = resolve_cli_delegation(caller);
  if (!route) return ready(Failed{route.error().own_text()});
  if (routing.gate == ToolGate::AlwaysAsk) return ready(NeedsApproval{});
  return route->delegation->drive_cli_delegation(std::move(route->workspace_root), std::move(args),
                                                 std::move(caller), std::move(cancel));
}

Awaitable<DispatchOutcome> ToolPipeline::dispatch_to_handler(std::string tool_name,
                                                             const RoutedTool& routed, json args,
                                                             const AgentId& caller,
                                                             CancellationToken cancel,
                                                             std::int64_t now_ms) const {
  const ToolRouting& routing = routed.routing;
  // A confined caller's write outside its reach is refused before any gate
  // asks the user, whose approval could not make it land anyway.
  const tools::WriteReach reach = write_reach(caller);
  if (auto refused = parts_.tools->refusal_outside_reach(tool_name, args, reach)) {
    return ready(Failed{std::move(*refused)});
  }
  switch (routing.gate) {
    case ToolGate::Egress:
      // With no handler to run, the call leaves the switch and the dispatcher answers it.
      if (!routed.handler) break;
      // The handler's own refusal comes before the assessment, so a call it would turn down does
      // not cost the user a question.
      if (auto refused = routed.handler->refusal_before_approval(args)) {
        return ready(Failed{std::move(*refused)});
      }
      // NeedsApproval is the one assessment that stops the call here; any other goes on to
      // `run_egress`.
      if (parts_.tools->assess_egress(args, parts_.tools->effective_profile()) ==
          tools::EgressAssessment::NeedsApproval) {
        return ready(NeedsApproval{});
      }
      return run_egress(std::move(tool_name), std::move(args), std::move(cancel));
    case ToolGate::AlwaysAsk:
      // The check is optional. Its refusal ends the call, but passing it still leads to the
      // question, so this gate never reaches the dispatcher below.
      if (routing.check_before_asking) {
        if (auto refused = routing.check_before_asking(args)) {
          return ready(Failed{std::move(*refused)});
        }
      }
      return ready(NeedsApproval{});
    case ToolGate::FileWrites:
      // An empty verdict means the gate passed, and the call goes on to the dispatcher. By then
      // `gate_writes` has claimed the files, if the call named any.
      if (auto verdict = gate_file_writes(routing, args, caller)) return ready(std::move(*verdict));
      break;
    // Gates without a case here let the call through, so a new ToolGate value that should hold up
    // a handler needs its own case.
    default:
      break;
  }
  // A reading tool that waits on another party (the code-mode wait) is
  // awaited like shell_run, holding no thread; the turn's stop still races it.
  if (routed.handler && routed.handler->effect() == tools::ToolEffect::Read) {
    if (auto awaiting = routed.handler->call_awaiting(args)) {
      // The lambda captures nothing and takes the awaitable as a parameter. Captures would live in
      // the closure, which is destroyed at the end of this statement, while parameters are kept in
      // the coroutine's frame.
      return [](Awaitable<tools::ToolResult> waiting) -> Awaitable<DispatchOutcome> {
        auto result = co_await std::move(waiting);
        co_return from_tool_result(std::move(result));
      }(std::move(*awaiting));
    }
  }
  // The same `reach` that served the refusal above is used here, so both judge the call by one
  // resolved workspace.
  return ready(parts_.tools->dispatch(tool_name, args, reach, now_ms));
}

Awaitable<DispatchOutcome> ToolPipeline::dispatch_to_pane(const ToolRouting& routing, json args,
                                                          AgentId caller) const {
  const auto& command = std::get<tools::PaneCommand>(routing.work);
  // `execute` adds this mark after the user's approval. Removing it from a new call means that a
  // mark in the model's own arguments does not count as one.
  args = without_approval_mark(std::move(args));
  switch (routing.gate) {
    case ToolGate::AlwaysAsk:
      return ready(NeedsApproval{});
    case ToolGate::PaneOwnership: {
      // Asks before `gate_writes`, because that call claims the pane when it passes. A call the
      // user then declines has therefore claimed nothing; after a yes, `execute` makes the claim.
      if (asks_before_writes()) return ready(NeedsApproval{});
      const auto target = pane_target(command, args, active_resources(caller));
      if (auto verdict = gate_writes(caller, {target})) return ready(std::move(*verdict));
      break;
    }
    case ToolGate::TerminalHolder:
      if (auto verdict = gate_terminal_read(caller, args)) return ready(std::move(*verdict));
      break;
    default:
      break;
  }
  // Such a command runs first, and its outcome together with the arguments decides whether to ask.
  // That is why `args` is copied into both the command and the waiting lambda. After a yes,
  // `execute` runs the command again with the approval mark.
  if (opens_address(command)) {
    return [](Awaitable<DispatchOutcome> opening, json args) -> Awaitable<DispatchOutcome> {
      auto outcome = co_await std::move(opening);
      co_return ask_for_private_address(std::move(outcome), args);
    }(run_pane_command(command, args, std::move(caller)), args);
  }
  return run_pane_command(command, std::move(args), std::move(caller));
}

Awaitable<DispatchOutcome> ToolPipeline::dispatch_to_workspace(std::string tool_name,
                                                               const ToolRouting& routing,
                                                               json args, const AgentId& caller,
                                                               CancellationToken cancel) const {
  if (routing.gate == ToolGate::FileWrites) {
    if (auto verdict = gate_file_writes(routing, args, caller)) return ready(std::move(*verdict));
  }
  // Also catches a file write whose targets came out empty, which the gate above passes without
  // looking at the policy, and writes that carry a different gate.
  if (routing.effect == tools::ToolEffect::Write && asks_before_writes()) {
    return ready(NeedsApproval{});
  }
  // The registry is used without a null check because `route_of` picks the Workspace route only
  // when one is wired.
  const workspace::WorkspaceState state = parts_.workspaces->resolve_for(caller);
  const WorkspaceWork work = workspace_work(routing);
  if (work == WorkspaceWork::ShellCommand) {
    return run_shell(tools::shell_tool_context(scratch_scope_for_shell(state)), std::move(args),
                     std::move(cancel));
  }
  if (work == WorkspaceWork::ReadFile) {
    return run_workspace_tool_in_pool(std::move(tool_name), work, std::move(args), state,
                                      std::move(cancel));
  }
  // Shell commands and file reads have returned by now, so only work that writes files gets this
  // far.
  auto gated = gate_library_write(routing, args, state);
  if (!gated) return ready(std::move(gated).error());
  // Takes everything as parameters, for the same reason as the lambda in `dispatch_to_handler`.
  // The routing is copied too, since the caller's is gone before the write ends.
  return [](std::string tool_name, ToolRouting routing, json args, workspace::WorkspaceState state,
            LibraryWrite gated, CancellationToken cancel) -> Awaitable<DispatchOutcome> {
    // The write runs in `gated.state`, which may differ from `state`, the caller's own workspace.
    // `tool_name` and `args` are copied rather than moved, as `args` is needed again for the note
    // below.
    auto written = run_workspace_tool_in_pool(tool_name, workspace_work(routing), args, gated.state,
                                              std::move(cancel));
    auto outcome = co_await std::move(written);
    // Set only when the write was re-homed; otherwise the worker's outcome is returned as it is.
    if (gated.rehomed_root) {
      outcome = annotate_redirect(std::move(outcome), routing, args, state, *gated.rehomed_root);
    }
    co_return outcome;
  }(std::move(tool_name), routing, std::move(args), state, std::move(*gated), std::move(cancel));
}

// --- The approved routes ---

Awaitable<DispatchOutcome> ToolPipeline::execute_agent_call(const std::string& tool_name,
                                                            const ToolRouting& routing, json args,
                                                            AgentId caller,
                                                            CancellationToken cancel) const {
  if (flag_off(kOrchestrateFlag)) return ready(Failed{disabled_text(tool_name)});
  const AgentCall call = std::get<AgentCall>(routing.work);
  // A reviewed spawn comes back as the card the user edited, or skipped.
  if (call == AgentCall::Spawn && spawn_decision_is_skip(args)) {
    // A skip is a completed call, not a failed one. It is answered before the spawner is looked
    // for, so skipping works even when none is wired.
    return ready(Completed{skipped_spawn_value(), false});
  }
  if (!parts_.sub_agent_spawner) return ready(Failed{unavailable_text(tool_name)});
  // Only a spawn comes back as a card that has to be turned into arguments; the other agent calls
  // keep theirs as given.
  if (call == AgentCall::Spawn) args = spawn_args_from_card(args);
  return call_sub_agent_spawner(call, std::move(args), std::move(caller), std::move(cancel));
}

Awaitable<DispatchOutcome> ToolPipeline::execute_in_workspace(std::string tool_name,
                                                              const ToolRouting& routing, json args,
                                                              const AgentId& caller,
                                                              CancellationToken cancel) const {
  const workspace::WorkspaceState state = parts_.workspaces->resolve_for(caller);
  const WorkspaceWork work = workspace_work(routing);
  if (work == WorkspaceWork::ShellCommand) {
    // Takes the caller's state as resolved, where `dispatch_to_workspace` first passes it through
    // `scratch_scope_for_shell`. File writes below likewise run without `gate_library_write`, so
    // an approved write is not re-homed.
    return run_shell(tools::shell_tool_context(state), std::move(args), std::move(cancel));
  }
  return run_workspace_tool_in_pool(std::move(tool_name), work, std::move(args), state,
                                    std::move(cancel));
}

// --- What the routes share ---

GateVerdict ToolPipeline::gate_file_writes(const ToolRouting& routing, const json& args,
                                           const AgentId& caller) const {
  const auto targets = write_targets_of_call(routing, args, caller);
  // No targets means nothing to own, so the call passes whatever the approval policy says.
  // `dispatch_to_workspace` therefore checks the policy once more for writes.
  if (targets.empty()) return std::nullopt;
  // Must stay ahead of `gate_writes`, which claims unowned targets when it passes; otherwise files
  // would be claimed for a call the user may still decline.
  if (asks_before_writes()) return NeedsApproval{};
  return gate_writes(caller, targets);
}

Awaitable<DispatchOutcome> ToolPipeline::call_sub_agent_spawner(AgentCall call, json args,
                                                                AgentId caller,
                                                                CancellationToken cancel) const {
  // This copy sits in the coroutine's frame and keeps the spawner alive across the awaits below.
  // Both callers have already checked that it is not null.
  std::shared_ptr<SubAgentSpawner> spawner = parts_.sub_agent_spawner;
  AgentToolResult result;
  if (call == AgentCall::Redirect) {
    // A redirect is not handed the cancellation token, unlike the other two calls.
    auto redirecting = spawner->redirect_agent(std::move(caller), std::move(args));
    result = co_await std::move(redirecting);
  } else if (call == AgentCall::Await) {
    auto awaiting = spawner->await_agents(std::move(caller), std::move(args), std::move(cancel));
    result = co_await std::move(awaiting);
  } else {
    // Takes any call that is neither Redirect nor Await, so a new AgentCall value would spawn an
    // agent unless it gets its own branch.
    auto spawning = spawner->spawn_agent(std::move(caller), std::move(args), std::move(cancel));
    result = co_await std::move(spawning);
  }
  co_return from_agent_result(std::move(result));
}

// A member coroutine reaches `parts_` through `this`, so the pipeline must outlive the awaitable
// it returns. The same holds for `call_sub_agent_spawner` and `run_pane_command`.
Awaitable<DispatchOutcome> ToolPipeline::run_egress(std::string tool_name, json args,
                                                    CancellationToken cancel) const {
  auto run = tools::run_http_get(*parts_.tools, tool_name, std::move(args), std::move(cancel));
  auto result = co_await std::move(run);
  co_return from_tool_result(std::move(result));
}

// The command is taken by value because the routing it comes from lives only until the route
// function returns, while this coroutine still waits for the pane's answer. The bridge must be
// wired, which `route_of` ensures for the Pane route.
Awaitable<DispatchOutcome> ToolPipeline::run_pane_command(tools::PaneCommand command, json args,
                                                          AgentId caller) const {
  auto group = pane_command_group(command, caller);
  auto call = parts_.panes->call(command.action, std::move(args), std::move(group));
  auto answer = co_await std::move(call);
  if (!answer) co_return Failed{answer.error().own_text()};
  co_return Completed{std::move(*answer), false};
}

}  // namespace tavolen::core::tool_pipeline
