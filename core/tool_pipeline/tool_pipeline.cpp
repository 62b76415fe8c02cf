#include "core/tool_pipeline/tool_pipeline.h"

#include "core/mcp/mcp_tool_call.h"
#include "core/tool_catalogue/browser_tool_action.h"
#include "core/tool_pipeline/spawn_review.h"
#include "core/tools/builtin/shell_run.h"
#include "core/tools/run_http_get.h"
#include "core/tools/tool_args.h"

namespace tavolen::core::tool_pipeline {

using nlohmann::json;
using protocol::AgentId;
using runtime::Awaitable;
using runtime::CancellationToken;
using tools::Completed;
using tools::DispatchOutcome;
using tools::Failed;
using tools::NeedsApproval;

namespace {

constexpr std::string_view kOrchestrateFlag = "inapp_orchestrate";

bool is_agent_tool(std::string_view name) {
  return name == "spawn_agent" || name == "await_agents" || name == "redirect_agent";
}

std::string disabled_text(std::string_view name) {
  return std::string(name) + " is disabled (flags.inapp_orchestrate = false)";
}

std::string unavailable_text(std::string_view name) {
  return std::string(name) + " is unavailable (no agent spawner wired)";
}

DispatchOutcome from_agent_result(AgentToolResult result) {
  if (!result) return Failed{result.error().own_text()};
  return Completed{std::move(*result), false};
}

DispatchOutcome from_tool_result(tools::ToolResult result) {
  if (!result) return Failed{std::move(result).error()};
  return Completed{std::move(*result), false};
}

Awaitable<DispatchOutcome> ready(DispatchOutcome outcome) { co_return outcome; }

Awaitable<DispatchOutcome> run_shell(tools::ShellToolContext context, json args,
                                     CancellationToken cancel) {
  auto run = tools::run_shell_tool(std::move(context), std::move(args), std::move(cancel));
  auto result = co_await std::move(run);
  co_return from_tool_result(std::move(result));
}

Awaitable<DispatchOutcome> run_spawn(std::shared_ptr<AgentSpawner> spawner, AgentId caller,
                                     json args, CancellationToken cancel) {
  auto call = spawner->spawn_agent(std::move(caller), std::move(args), std::move(cancel));
  auto result = co_await std::move(call);
  co_return from_agent_result(std::move(result));
}

}  // namespace

ToolPipeline::ToolPipeline(PipelineParts parts) : parts_(std::move(parts)) {}

bool ToolPipeline::asks_before_writes() const {
  const auto policy = parts_.tools->effective_profile().approval_policy;
  return policy == safety::ApprovalPolicy::OnRequest ||
         policy == safety::ApprovalPolicy::UnlessTrusted;
}

bool ToolPipeline::flag_off(std::string_view name) const {
  return parts_.config && !parts_.config->flag(name);
}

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

Awaitable<DispatchOutcome> ToolPipeline::run_agent_tool(std::string tool_name, json args,
                                                        AgentId caller,
                                                        CancellationToken cancel) const {
  if (flag_off(kOrchestrateFlag)) co_return Failed{disabled_text(tool_name)};
  if (tool_name == "spawn_agent" && spawn_wants_review(args)) co_return NeedsApproval{};
  if (!parts_.agent_spawner) co_return Failed{unavailable_text(tool_name)};
  AgentSpawner& spawner = *parts_.agent_spawner;
  if (tool_name == "redirect_agent") {
    auto call = spawner.redirect_agent(std::move(caller), std::move(args));
    auto result = co_await std::move(call);
    co_return from_agent_result(std::move(result));
  }
  if (tool_name == "await_agents") {
    auto call = spawner.await_agents(std::move(caller), std::move(args), std::move(cancel));
    auto result = co_await std::move(call);
    co_return from_agent_result(std::move(result));
  }
  auto call = spawner.spawn_agent(std::move(caller), std::move(args), std::move(cancel));
  auto result = co_await std::move(call);
  co_return from_agent_result(std::move(result));
}

Awaitable<DispatchOutcome> ToolPipeline::run_egress(std::string tool_name, json args,
                                                    CancellationToken cancel) const {
  auto run = tools::run_http_get(*parts_.tools, tool_name, std::move(args), std::move(cancel));
  auto result = co_await std::move(run);
  co_return from_tool_result(std::move(result));
}

Awaitable<DispatchOutcome> ToolPipeline::run_pane_command(std::string tool_name, std::string action,
                                                          json args, AgentId caller) const {
  auto group = browser_command_group(tool_name, caller.str());
  auto call = parts_.webview->call(std::move(action), std::move(args), std::move(group));
  auto answer = co_await std::move(call);
  if (!answer) co_return Failed{answer.error().own_text()};
  co_return Completed{std::move(*answer), false};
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
  // 1–5: the tools that reach other parts of the core.
  if (tool_name == "delegate_to_cli") {
    auto route = resolve_cli_delegation(caller);
    if (!route) return ready(Failed{route.error().own_text()});
    return ready(NeedsApproval{});
  }
  if (tool_name == "promote_artifact") {
    if (auto missing = tools::promote_args_incomplete(args))
      return ready(Failed{std::move(*missing)});
    return ready(NeedsApproval{});
  }
  if (is_agent_tool(tool_name)) {
    return run_agent_tool(std::move(tool_name), std::move(args), std::move(caller),
                          std::move(cancel));
  }

  // 6: network tools, under the egress rules.
  const tools::ToolHandler* handler = parts_.tools->handler(tool_name);
  if (handler && handler->effect() == tools::ToolEffect::Egress) {
    if (auto refused = handler->refusal_before_approval(args)) {
      return ready(Failed{std::move(*refused)});
    }
    const auto assessment = parts_.tools->assess_egress(args, parts_.tools->effective_profile());
    if (assessment == tools::EgressAssessment::NeedsApproval) return ready(NeedsApproval{});
    return run_egress(std::move(tool_name), std::move(args), std::move(cancel));
  }

  // 7: MCP tools. Only names the last listing offered go to a server: any
  // other name, "server::tool" forms included, ends as an unknown tool below.
  if (parts_.mcp) {
    if (auto route = parts_.mcp->resolve(tool_name)) {
      return mcp::run_mcp_tool(*parts_.tools, *parts_.mcp, std::move(route->server),
                               std::move(route->tool), std::move(args), std::move(cancel));
    }
  }

  // 8: browser and terminal panes.
  if (parts_.webview) {
    if (const auto action = tool_catalogue::browser_tool_action(tool_name)) {
      if (tool_name == "terminal_type" || tool_name == "terminal_key" ||
          tool_name == "browser_eval") {
        return ready(NeedsApproval{});
      }
      if (action->drives_pane) {
        if (asks_before_writes()) return ready(NeedsApproval{});
        const auto target = write_target(tool_name, args, active_resources(caller));
        if (auto verdict = gate_writes(caller, {target})) return ready(std::move(*verdict));
      } else if (tool_name == "terminal_read") {
        if (auto verdict = gate_terminal_read(caller, args)) return ready(std::move(*verdict));
      }
      return run_pane_command(std::move(tool_name), std::string(action->action), std::move(args),
                              std::move(caller));
    }
  }

  // 9: files the call writes.
  const auto targets = write_targets_of_call(tool_name, args, caller);
  if (!targets.empty()) {
    if (asks_before_writes()) return ready(NeedsApproval{});
    if (auto verdict = gate_writes(caller, targets)) return ready(std::move(*verdict));
  }

  // 10–12: the workspace tools, or any other registered tool.
  return run_workspace_call(std::move(tool_name), std::move(args), std::move(caller),
                            std::move(cancel), now_ms);
}

Awaitable<DispatchOutcome> ToolPipeline::run_workspace_call(std::string tool_name, json args,
                                                            AgentId caller,
                                                            CancellationToken cancel,
                                                            std::int64_t now_ms) const {
  const auto effect = builtin_tool_effect(tool_name);
  if (!parts_.workspaces || !effect) {
    // A reading tool that waits on another party (the code-mode wait) is
    // awaited like shell_run, holding no thread; the turn's stop still
    // races it.
    const tools::ToolHandler* handler = parts_.tools->handler(tool_name);
    if (handler && handler->effect() == tools::ToolEffect::Read) {
      if (auto awaiting = handler->call_awaiting(args)) {
        auto result = co_await std::move(*awaiting);
        co_return from_tool_result(std::move(result));
      }
    }
    co_return parts_.tools->dispatch(tool_name, args, now_ms);
  }
  if (*effect == tools::ToolEffect::Write && asks_before_writes()) co_return NeedsApproval{};

  const workspace::WorkspaceState state = parts_.workspaces->resolve_for(caller);
  if (tool_name == "shell_run") {
    auto run = run_shell(tools::shell_tool_context(scratch_scope_for_shell(state)), std::move(args),
                         std::move(cancel));
    co_return co_await std::move(run);
  }
  if (tool_name == "fs_read") {
    auto read =
        run_workspace_tool_in_pool(std::move(tool_name), std::move(args), state, std::move(cancel));
    co_return co_await std::move(read);
  }

  auto gated = gate_library_write(tool_name, args, state);
  if (!gated) co_return std::move(gated).error();
  auto written = run_workspace_tool_in_pool(tool_name, args, gated->state, std::move(cancel));
  auto outcome = co_await std::move(written);
  if (gated->rehomed_root) {
    outcome = annotate_redirect(std::move(outcome), tool_name, args, state, *gated->rehomed_root);
  }
  co_return outcome;
}

Awaitable<DispatchOutcome> ToolPipeline::execute(
    std::string tool_name, json args, AgentId caller, CancellationToken cancel, std::int64_t now_ms,
    std::optional<std::vector<WriteTarget>> approved_targets) const {
  if (tool_name == "spawn_agent") {
    if (flag_off(kOrchestrateFlag)) return ready(Failed{disabled_text(tool_name)});
    if (spawn_decision_is_skip(args)) return ready(Completed{skipped_spawn_value(), false});
    if (!parts_.agent_spawner) return ready(Failed{unavailable_text(tool_name)});
    return run_spawn(parts_.agent_spawner, std::move(caller), spawn_args_from_card(args),
                     std::move(cancel));
  }
  if (tool_name == "delegate_to_cli") {
    auto route = resolve_cli_delegation(caller);
    if (!route) return ready(Failed{route.error().own_text()});
    return route->delegation->drive_cli_delegation(
        std::move(route->workspace_root), std::move(args), std::move(caller), std::move(cancel));
  }
  const tools::ToolHandler* handler = parts_.tools->handler(tool_name);
  if (handler && handler->effect() == tools::ToolEffect::Egress) {
    parts_.tools->remember_egress_host(args, now_ms);
    return run_egress(std::move(tool_name), std::move(args), std::move(cancel));
  }

  const std::vector<WriteTarget> targets = approved_targets
                                               ? std::move(*approved_targets)
                                               : approved_write_targets(tool_name, args, caller);
  if (parts_.webview) {
    if (const auto action = tool_catalogue::browser_tool_action(tool_name)) {
      if (action->drives_pane) {
        for (const auto& target : targets) claim_resource(caller, target);
      }
      return run_pane_command(std::move(tool_name), std::string(action->action), std::move(args),
                              std::move(caller));
    }
  }
  for (const auto& target : targets) claim_resource(caller, target);

  if (parts_.workspaces && builtin_tool_effect(tool_name)) {
    const workspace::WorkspaceState state = parts_.workspaces->resolve_for(caller);
    if (tool_name != "shell_run") {
      return run_workspace_tool_in_pool(std::move(tool_name), std::move(args), state,
                                        std::move(cancel));
    }
    return run_shell(tools::shell_tool_context(state), std::move(args), std::move(cancel));
  }
  // An approved MCP call goes to its server: the user's yes is the approval
  // the server route would otherwise ask for again.
  if (parts_.mcp && !handler) {
    if (auto route = parts_.mcp->resolve(tool_name)) {
      return mcp::run_approved_mcp_tool(*parts_.mcp, std::move(route->server),
                                        std::move(route->tool), std::move(args), std::move(cancel));
    }
  }
  return ready(parts_.tools->execute_approved(tool_name, args, now_ms));
}

}  // namespace tavolen::core::tool_pipeline
