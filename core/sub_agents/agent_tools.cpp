/*
 * Turns the model's JSON arguments into typed records, runs the matching sub-agent operation and
 * writes its outcome back as JSON. Arguments that cannot be read end the call with an error before
 * any operation starts. A refusal by the operation itself is a normal JSON answer with a "blocked"
 * or "error" status, so the model can read the reason and go on.
 */
#include "core/sub_agents/agent_tools.h"

#include <string>
#include <utility>
#include <vector>

#include "base/white_space.h"
#include "core/sub_agents/spawn_args.h"

namespace tavolen::core::sub_agents {

namespace {

using nlohmann::json;
using protocol::AgentId;
using runtime::Awaitable;
using tool_pipeline::AgentToolResult;

// Shared by await and redirect, so both report a failed agent in the same shape. The braces make a
// JSON object, not an array, because each element is a pair that starts with a string.
json error_entry_json(const AgentId& id, std::string error) {
  return {{"agent_id", id.str()}, {"status", "error"}, {"error", std::move(error)}};
}

json spawn_answer_json(const SpawnOutcome& outcome) {
  if (const auto* blocked = std::get_if<SpawnBlocked>(&outcome)) {
    return {{"status", "blocked"}, {"reason", blocked->reason}};
  }
  // With SpawnBlocked ruled out, Spawned is the one alternative left in the variant.
  const auto& spawned = std::get<Spawned>(outcome);
  json answer = {{"agent_id", spawned.agent_id.str()},
                 {"thread_id", spawned.thread_id.str()},
                 {"status", "running"}};
  if (spawned.task_title) answer["task_title"] = *spawned.task_title;
  return answer;
}

// The non-blank string ids of "agent_ids", in order; the error when it is not
// an array or lists none.
std::expected<std::vector<AgentId>, Error> read_awaited_ids(const json& args) {
  // The order of these tests matters: indexing a const object by a missing key is undefined, so
  // contains() guards the lookup.
  if (!args.is_object() || !args.contains("agent_ids") || !args["agent_ids"].is_array()) {
    return std::unexpected(Error::internal("await_agents: missing required array `agent_ids`"));
  }
  std::vector<AgentId> ids;
  for (const auto& item : args["agent_ids"]) {
    // Entries that are not strings or are blank are skipped without an error, while order and
    // duplicates are kept: ["a", "", 3, "a"] gives a, a. The text is not trimmed.
    if (item.is_string() && !base::is_blank(item.get_ref<const std::string&>())) {
      ids.emplace_back(item.get_ref<const std::string&>());
    }
  }
  // Reached for an empty array and also for one whose entries were all skipped, such as [" "].
  if (ids.empty()) {
    return std::unexpected(
        Error::internal("await_agents: `agent_ids` must list at least one agent id"));
  }
  return ids;
}

json awaited_entry_json(const AwaitedAgent& entry) {
  if (!entry.standing) return error_entry_json(entry.agent_id, entry.standing.error());
  const AgentStanding& standing = *entry.standing;
  json out = {{"agent_id", entry.agent_id.str()},
              {"status", std::string(protocol::agent_status_name(standing.status))}};
  // The optional keys appear only when they say something, so a missing "truncated" means false.
  if (standing.detail) out["detail"] = *standing.detail;
  if (standing.truncated) out["truncated"] = true;
  return out;
}

// Gives null for a missing key, a non-string value and a blank string alike. The pointer refers
// into args, so it is valid only while args lives unchanged.
const std::string* non_blank_string(const json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  const auto found = args.find(key);
  if (found == args.end() || !found->is_string()) return nullptr;
  const auto* text = found->get_ptr<const std::string*>();
  return base::is_blank(*text) ? nullptr : text;
}

// The agent id is checked before the task, so empty arguments are reported as a missing
// `agent_id`. Both strings are copied into the record, which then no longer depends on args.
std::expected<RedirectRequest, Error> read_redirect_args(const json& args) {
  const auto* target = non_blank_string(args, "agent_id");
  if (!target) {
    return std::unexpected(Error::internal("redirect_agent: missing required string `agent_id`"));
  }
  const auto* task = non_blank_string(args, "task");
  if (!task)
    return std::unexpected(Error::internal("redirect_agent: missing required string `task`"));
  return RedirectRequest{AgentId(*target), *task};
}

}  // namespace

Awaitable<AgentToolResult> spawn_agent_tool(SubAgentDeps deps, AgentId caller, json args,
                                            runtime::CancellationToken token) {
  auto request = read_spawn_args(args);
  if (!request) co_return std::unexpected(std::move(request).error());
  // The dependencies, caller, request and token are all moved away here and must not be read
  // afterwards.
  auto spawning =
      spawn_agent(std::move(deps), std::move(caller), std::move(*request), std::move(token));
  auto spawned = co_await std::move(spawning);
  if (!spawned) co_return std::unexpected(std::move(spawned).error());
  co_return spawn_answer_json(*spawned);
}

Awaitable<AgentToolResult> await_agents_tool(SubAgentDeps deps, AgentId caller, json args,
                                             runtime::CancellationToken token) {
  auto ids = read_awaited_ids(args);
  if (!ids) co_return std::unexpected(std::move(ids).error());
  auto awaiting =
      await_agents(std::move(deps), std::move(caller), std::move(*ids), std::move(token));
  const auto entries = co_await std::move(awaiting);
  json results = json::array();
  // Written in the order the operation returned; an agent that could not be collected gets an
  // error entry and does not fail the others.
  for (const auto& entry : entries) results.push_back(awaited_entry_json(entry));
  co_return json{{"results", std::move(results)}};
}

Awaitable<AgentToolResult> redirect_agent_tool(SubAgentDeps deps, AgentId caller, json args) {
  auto request = read_redirect_args(args);
  if (!request) co_return std::unexpected(std::move(request).error());
  auto redirecting = redirect_agent(std::move(deps), std::move(caller), std::move(*request));
  auto redirected = co_await std::move(redirecting);
  // The id comes from the outcome because the request has been moved from. A refusal is returned
  // as a value, not as an unexpected error.
  if (redirected.refusal) {
    co_return error_entry_json(redirected.agent_id, std::move(*redirected.refusal));
  }
  co_return json{{"agent_id", redirected.agent_id.str()}, {"status", "redirected"}};
}

}  // namespace tavolen::core::sub_agents
