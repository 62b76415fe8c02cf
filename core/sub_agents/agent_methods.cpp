#include "core/sub_agents/agent_methods.h"

#include <string>

#include "base/white_space.h"
#include "core/config/orchestration_settings.h"
#include "core/server/method_answers.h"
#include "core/sub_agents/spawn_args.h"
#include "core/sub_agents/sub_agents.h"
#include "protocol/agents/agent_params.h"
#include "protocol/agents/agent_results.h"

namespace tavolen::core::sub_agents {

namespace {

using jsonrpc::JsonRpcErrorObject;
using protocol::AgentId;
using runtime::Awaitable;
using server::RequestResult;

JsonRpcErrorObject invalid_request(std::string message) {
  return JsonRpcErrorObject::make(JsonRpcErrorObject::kInvalidRequest, std::move(message));
}

bool orchestration_on(const SubAgentDeps& deps) {
  return config::OrchestrationSettings::read(deps.config).inapp_orchestrate;
}

// The spawn the params ask for, under the rules the spawn tool's arguments
// follow too.
std::expected<SpawnRequest, Error> spawn_request_of(protocol::AgentSpawnParams params) {
  return spawn_request_from(
      {.task = std::move(params.task),
       .label = std::move(params.label),
       .visibility = params.visibility.transform([](protocol::AgentVisibility v) {
         return std::string(protocol::agent_visibility_name(v));
       }),
       .model = std::move(params.model),
       .think = std::move(params.think),
       .token_cap = params.token_cap,
       .scope = std::move(params.scope),
       .flavor = std::move(params.flavor)});
}

// The sub-agents while the settings let the user orchestrate them; asked
// before the params are read. `method` names the method refused.
std::expected<SubAgentDeps, JsonRpcErrorObject> orchestrating(const SubAgentDeps& deps,
                                                              std::string_view method) {
  if (!orchestration_on(deps)) {
    return std::unexpected(
        invalid_request(std::string(method) + " is disabled (flags.inapp_orchestrate = false)"));
  }
  return deps;
}

Awaitable<RequestResult> agent_spawn(SubAgentDeps deps, protocol::AgentSpawnParams params) {
  auto request = spawn_request_of(std::move(params));
  if (!request) co_return std::unexpected(server::internal_error(request.error().own_text()));
  auto spawning =
      spawn_agent(deps, AgentId::supervisor(), std::move(*request), runtime::CancellationToken());
  auto spawned = co_await std::move(spawning);
  if (!spawned) co_return std::unexpected(server::internal_error(spawned.error().own_text()));
  if (const auto* blocked = std::get_if<SpawnBlocked>(&*spawned)) {
    co_return std::unexpected(invalid_request(blocked->reason));
  }
  const auto& started = std::get<Spawned>(*spawned);
  deps.sub_agents->note_wire_spawned(started.agent_id);
  protocol::AgentSpawnResponse response;
  response.agent_id = started.agent_id.str();
  response.thread_id = started.thread_id.str();
  response.status = protocol::AgentStatus::kRunning;
  co_return protocol::to_json(response);
}

// Awaits the sub-agent until it has ended: where it finally stands, or why
// it cannot be collected.
Awaitable<AwaitedAgent> await_ended(SubAgentDeps deps, AgentId id) {
  for (;;) {
    auto awaiting = await_agents(deps, AgentId::supervisor(), {id}, runtime::CancellationToken());
    auto awaited = co_await std::move(awaiting);
    AwaitedAgent entry = std::move(awaited.front());
    if (!entry.standing || entry.standing->status != protocol::AgentStatus::kRunning) {
      co_return entry;
    }
  }
}

Awaitable<RequestResult> agent_result(SubAgentDeps deps, protocol::AgentResultParams params) {
  const AgentId& id = params.agent_id;
  if (!deps.sub_agents->take_wire_spawned(id)) {
    co_return std::unexpected(invalid_request(
        "agent/result: " + id.str() + " was not spawned over the wire (or was already collected)"));
  }
  auto awaiting = await_ended(deps, id);
  const AwaitedAgent entry = co_await std::move(awaiting);
  if (!entry.standing) co_return std::unexpected(invalid_request(entry.standing.error()));
  // The result text is the sub-agent's "result.md" (empty without one).
  std::string summary;
  if (const auto& registry = deps.agents) {
    summary = registry->with([&](const agents::AgentRegistry& r) {
      return r.read_acp_result(id).value_or(std::string());
    });
  }
  co_return protocol::to_json(protocol::AgentResultResponse{
      id.str(), entry.standing->status, std::move(summary), entry.standing->detail});
}

Awaitable<RequestResult> agent_cancel(SubAgentDeps deps, protocol::AgentCancelParams params) {
  if (!deps.agents) {
    co_return std::unexpected(server::internal_error("no agent registry"));
  }
  auto canceling = cancel_agent_tree(deps, params.agent_id, params.this_only);
  const auto canceled = co_await std::move(canceling);
  co_return protocol::to_json(
      protocol::AgentCancelResponse{static_cast<std::uint32_t>(canceled.size())});
}

Awaitable<RequestResult> agent_redirect(SubAgentDeps deps, protocol::AgentRedirectParams params) {
  const auto refuse = [](std::string message) -> RequestResult {
    return std::unexpected(JsonRpcErrorObject::invalid_params(std::move(message)));
  };
  if (base::is_blank(params.task)) co_return refuse("redirect needs a non-empty task");
  const AgentId& id = params.agent_id;
  if (id.is_supervisor_or_chat_root()) {
    co_return refuse("agent/redirect targets a sub-agent, not a chat root");
  }
  if (const auto& registry = deps.agents) {
    const auto status = registry->with([&](const agents::AgentRegistry& r) {
      const auto row = r.get(id);
      return row ? std::optional<protocol::AgentStatus>(row->status) : std::nullopt;
    });
    if (!status) co_return refuse("agent/redirect: unknown agent");
    if (*status != protocol::AgentStatus::kRunning) {
      co_return refuse("agent/redirect: agent has already finished \u2014 nothing to redirect");
    }
  }
  auto message = turns::new_agent_message(
      protocol::AgentId::supervisor(), 5,
      "REDIRECT from the user \u2014 STOP your current work and do this INSTEAD:\n" + params.task);
  if (!message) co_return std::unexpected(server::internal_error(message.error().own_text()));
  auto delivering = deliver_op(deps, params.agent_id, std::move(*message));
  co_await std::move(delivering);
  deps.sub_agents->interrupt_turn(id);
  co_return jsonrpc::Value(nullptr);
}

}  // namespace

void bind_agent_methods(server::MethodTable& methods, const SubAgentDeps& deps) {
  const server::MethodTable::Options in_own_task{
      .kind = server::AnswerKind::kOwnTask, .notifications = server::NotificationUse::kIgnored};
  const server::MethodTable::Options requests_only{.notifications =
                                                       server::NotificationUse::kIgnored};
  methods.bind_gated<protocol::AgentSpawnParams>(
      "agent/spawn", [deps] { return orchestrating(deps, "agent/spawn"); }, agent_spawn,
      in_own_task);
  methods.bind_gated<protocol::AgentResultParams>(
      "agent/result", [deps] { return orchestrating(deps, "agent/result"); }, agent_result,
      in_own_task);
  methods.bind<protocol::AgentCancelParams>(
      "agent/cancel",
      [deps](protocol::AgentCancelParams params) { return agent_cancel(deps, std::move(params)); },
      requests_only);
  methods.bind<protocol::AgentRedirectParams>(
      "agent/redirect",
      [deps](protocol::AgentRedirectParams params) {
        return agent_redirect(deps, std::move(params));
      },
      requests_only);
}

}  // namespace tavolen::core::sub_agents
