/*
 * Answers client requests to start, collect, cancel and redirect sub-agents. Spawning and
 * collecting first pass a settings gate, while canceling and redirecting stay open when that
 * setting is off. A spawn still running is noted in the shared sub_agents object, and collecting
 * must take that note before it waits, which ties the two calls together in that order. The
 * handlers are coroutines that take their dependencies and params by value, so both outlive each
 * suspension, and they turn failures into JSON-RPC errors.
 */
#include "core/sub_agents/agent_methods.h"

#include <string>

#include "base/white_space.h"
#include "core/config/orchestration_settings.h"
#include "core/server/method_answers.h"
#include "core/sub_agents/sub_agents.h"
#include "core/sub_agents/tavolen_service.h"
#include "protocol/agents/agent_params.h"
#include "protocol/agents/agent_results.h"

namespace tavolen::core::sub_agents {

namespace {

using jsonrpc::JsonRpcErrorObject;
using protocol::AgentId;
using runtime::Awaitable;
using server::RequestResult;

// Used for refusals that come from settings or agent state; a redirect with unusable params
// answers invalid_params instead.
JsonRpcErrorObject invalid_request(std::string message) {
  return JsonRpcErrorObject::make(JsonRpcErrorObject::kInvalidRequest, std::move(message));
}

// Reads the settings from the service's config on each call and caches nothing here.
bool orchestration_on(const turn_machinery::TavolenService& service) {
  return config::OrchestrationSettings::read(service.components().config).inapp_orchestrate;
}

// Builds the JSON form of a spawn from typed params. An unset optional leaves its key out instead
// of writing null, so a request with only task "t" and label "a" gives {"task": "t", "label":
// "a"}.
nlohmann::json spawn_args_of(const protocol::AgentSpawnParams& params) {
  nlohmann::json args = {{"task", params.task}};
  if (params.label) args["label"] = *params.label;
  if (params.visibility) {
    args["visibility"] = std::string(protocol::agent_visibility_name(*params.visibility));
  }
  if (params.model) args["model"] = *params.model;
  if (params.think) args["think"] = *params.think;
  if (params.token_cap) args["token_cap"] = *params.token_cap;
  if (params.scope) args["scope"] = *params.scope;
  if (params.flavor) args["flavor"] = *params.flavor;
  return args;
}

// The sub-agents while the settings let the user orchestrate them; asked
// before the params are read. `method` names the method refused.
std::expected<SubAgentDeps, JsonRpcErrorObject> orchestrating(const SubAgentDeps& deps,
                                                              std::string_view method) {
  if (!orchestration_on(*deps.service)) {
    return std::unexpected(
        invalid_request(std::string(method) + " is disabled (flags.inapp_orchestrate = false)"));
  }
  return deps;
}

// Spawns as a child of the supervisor with a fresh cancellation token that nothing here keeps, so
// this method offers no handle to cancel the spawn while it is being started.
Awaitable<RequestResult> agent_spawn(SubAgentDeps deps, protocol::AgentSpawnParams params) {
  auto spawning =
      spawn_agent(deps, AgentId::supervisor(), spawn_args_of(params), runtime::CancellationToken());
  auto spawned = co_await std::move(spawning);
  if (!spawned) co_return std::unexpected(server::internal_error(spawned.error()));
  const auto& result = *spawned;
  // A guardrail's refusal arrives as an ordinary result, not as an error, so it has to be picked
  // out before the id is looked for. The object test comes first because value() throws on any
  // other JSON type.
  if (result.is_object() && result.value("status", "") == "blocked") {
    const auto reason = result.find("reason");
    co_return std::unexpected(invalid_request(reason != result.end() && reason->is_string()
                                                  ? reason->get<std::string>()
                                                  : "spawn blocked by an orchestration guardrail"));
  }
  // The result is const here, and indexing a const object by a missing key is undefined, so
  // contains() must come before the lookup.
  if (!result.is_object() || !result.contains("agent_id") || !result["agent_id"].is_string()) {
    co_return std::unexpected(server::internal_error("spawn returned no agent id"));
  }
  protocol::AgentSpawnResponse response;
  response.agent_id = result["agent_id"].get<std::string>();
  response.thread_id = result.value("thread_id", "");
  // Two statuses come out of this: "done" becomes kCompleted, and any other status, a missing one
  // included, becomes kRunning.
  const bool done = result.value("status", "") == "done";
  response.status = done ? protocol::AgentStatus::kCompleted : protocol::AgentStatus::kRunning;
  if (result.contains("summary") && result["summary"].is_string()) {
    response.summary = result["summary"].get<std::string>();
  }
  // Noted so that agent/result accepts this id later. A spawn already done is not noted, since its
  // answer carries the final status at once.
  if (!done) deps.sub_agents->note_wire_spawned(AgentId(response.agent_id));
  co_return protocol::to_json(response);
}

Awaitable<RequestResult> agent_result(SubAgentDeps deps, protocol::AgentResultParams params) {
  // This reference stays valid across the awaits below because params is a by-value parameter and
  // lives in the coroutine's frame.
  const AgentId& id = params.agent_id;
  // Checked before any waiting, so an id without a note is refused at once and does not hold the
  // request open.
  if (!deps.sub_agents->take_wire_spawned(id)) {
    co_return std::unexpected(invalid_request(
        "agent/result: " + id.str() + " was not spawned over the wire (or was already collected)"));
  }
  nlohmann::json entry;
  // One await may end with the agent still running, so the wait is repeated until another status
  // comes back. With "running" on the first round and "done" on the second, the loop ends after
  // two awaits and the answer is kCompleted.
  do {
    auto awaiting =
        await_agents(deps, AgentId::supervisor(), nlohmann::json{{"agent_ids", {id.str()}}},
                     runtime::CancellationToken());
    auto awaited = co_await std::move(awaiting);
    if (!awaited) co_return std::unexpected(server::internal_error(awaited.error()));
    // On a non-const object a missing "results" key is inserted as null, and null counts as empty,
    // so the check below covers both a missing and an empty list.
    const auto& results = (*awaited)["results"];
    if (results.empty())
      co_return std::unexpected(server::internal_error("agent/result collected no entry"));
    // Copied out because awaited, which results refers into, is destroyed at the end of each
    // round, while entry is still read by the loop condition and after the loop.
    entry = results[0];
  } while (entry.value("status", "") == "running");

  const std::string status = entry.value("status", "");
  protocol::AgentStatus final_status;
  if (status == "done") {
    final_status = protocol::AgentStatus::kCompleted;
  } else if (status == "failed") {
    final_status = protocol::AgentStatus::kFailed;
  } else if (status == "canceled") {
    final_status = protocol::AgentStatus::kCanceled;
  } else {
    // Neither done, failed nor canceled: the entry's own error text is passed on when it is a
    // string, otherwise a fixed message.
    co_return std::unexpected(invalid_request(entry.contains("error") && entry["error"].is_string()
                                                  ? entry["error"].get<std::string>()
                                                  : "agent has no collectable terminal result"));
  }
  // The result text is the sub-agent's "result.md" (empty without one).
  std::string summary;
  if (const auto& registry = deps.service->components().agents) {
    summary = registry->with([&](const agents::AgentRegistry& r) {
      return r.read_acp_result(id).value_or(std::string());
    });
  }
  protocol::AgentResultResponse response{id.str(), final_status, std::move(summary), std::nullopt};
  if (entry.contains("detail") && entry["detail"].is_string()) {
    response.detail = entry["detail"].get<std::string>();
  }
  co_return protocol::to_json(response);
}

// Cancels through cancel_agent_tree and answers with the size of the list it returns; three
// entries give a count of 3. An empty list is a normal answer of 0, not an error.
Awaitable<RequestResult> agent_cancel(SubAgentDeps deps, protocol::AgentCancelParams params) {
  if (!deps.service->components().agents) {
    co_return std::unexpected(server::internal_error("no agent registry"));
  }
  auto canceling = cancel_agent_tree(deps, params.agent_id, params.this_only);
  const auto canceled = co_await std::move(canceling);
  co_return protocol::to_json(
      protocol::AgentCancelResponse{static_cast<std::uint32_t>(canceled.size())});
}

// Replaces a running sub-agent's work: the checks run from cheapest to those needing the registry,
// then the new task is delivered, and last the current turn is interrupted.
Awaitable<RequestResult> agent_redirect(SubAgentDeps deps, protocol::AgentRedirectParams params) {
  const auto& service = deps.service;
  const auto refuse = [](std::string message) -> RequestResult {
    return std::unexpected(JsonRpcErrorObject::invalid_params(std::move(message)));
  };
  if (base::is_blank(params.task)) co_return refuse("redirect needs a non-empty task");
  const AgentId& id = params.agent_id;
  if (id.is_supervisor_or_chat_root()) {
    co_return refuse("agent/redirect targets a sub-agent, not a chat root");
  }
  // Only the status leaves the callback, so no part of the row is used after with() returns. An
  // empty optional means the registry has no such agent. Without a registry these two checks are
  // skipped.
  if (const auto& registry = service->components().agents) {
    const auto status = registry->with([&](const agents::AgentRegistry& r) {
      const auto row = r.get(id);
      return row ? std::optional<protocol::AgentStatus>(row->status) : std::nullopt;
    });
    if (!status) co_return refuse("agent/redirect: unknown agent");
    if (*status != protocol::AgentStatus::kRunning) {
      co_return refuse("agent/redirect: agent has already finished \u2014 nothing to redirect");
    }
  }
  // The value 5 is the one agent_tree_methods.cpp names kAgentMessageKind. The task follows the
  // fixed first line unchanged.
  auto message = turns::new_agent_message(
      protocol::AgentId::supervisor(), 5,
      "REDIRECT from the user \u2014 STOP your current work and do this INSTEAD:\n" + params.task);
  if (!message) co_return std::unexpected(server::internal_error(message.error().own_text()));
  auto delivering = deliver_op(deps, params.agent_id, std::move(*message));
  // Delivery is awaited before the interrupt, so the new task has been handed over by the time the
  // old turn is told to stop.
  co_await std::move(delivering);
  deps.sub_agents->interrupt_turn(id);
  co_return jsonrpc::Value(nullptr);
}

}  // namespace

// The lambdas capture deps by value, so the bound methods do not depend on the caller's object
// living on. Collecting can wait as long as its sub-agent runs, which is why it is answered from
// its own task.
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
