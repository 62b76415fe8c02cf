/*
 * Turns the user's answer to a queued tool call into a recorded decision and then into action. The
 * queue is written first; after that a waiting run gets the decision through the gate, or a parked
 * card's call is run here. For a parked spawn the task file is written before the pipeline is
 * called, and it is kept only if the agent starts. An empty Answer means the request belongs to
 * another handler, which differs from an answer holding an error.
 */
#include "core/tool_pipeline/tool_call_answers.h"

#include <string>
#include <utility>

#include "base/utf8.h"
#include "base/wall_clock.h"
#include "core/approval_queue/approval_methods.h"
#include "core/task_handoff.h"
#include "core/tool_catalogue/tool_catalogue.h"
#include "core/tool_pipeline/spawn_review.h"
#include "protocol/ids.h"
#include "runtime/cancellation_token.h"

namespace tavolen::core::tool_pipeline {

using jsonrpc::JsonRpcErrorObject;
using nlohmann::json;
using runtime::Awaitable;
using server::RequestResult;

namespace {

constexpr const char* kDefaultDeclineReason = "declined by the user";

using Answer = std::optional<RequestResult>;

Answer refused(std::string message) {
  return RequestResult(std::unexpected(JsonRpcErrorObject::invalid_params(std::move(message))));
}

Answer internal(std::string message) {
  return RequestResult(std::unexpected(
      JsonRpcErrorObject::make(JsonRpcErrorObject::kInternalError, std::move(message))));
}

// "approvedTool" is left out, not set to null, when no call was run.
Answer delivered(bool reached, std::optional<json> approved_tool = std::nullopt) {
  json answer = {{"delivered", reached}};
  if (approved_tool) answer["approvedTool"] = std::move(*approved_tool);
  return RequestResult(std::move(answer));
}

// The pointer refers into the given object, so that object must stay alive and unchanged while it
// is used.
const std::string* params_string_member(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>()
                                                     : nullptr;
}

// The call's agent: the payload's "agentId", else the supervising root.
protocol::AgentId agent_of(const json& payload) {
  const auto* agent = params_string_member(payload, "agentId");
  return agent ? protocol::AgentId(*agent) : protocol::AgentId::supervisor();
}

// Goes by the catalogue's routing rather than by comparing names.
bool spawns_an_agent(const std::string& tool_name) {
  const tools::ToolRouting routing = tool_catalogue::builtin_routing(tool_name);
  const auto* call = std::get_if<tools::AgentCall>(&routing.work);
  return routing.route == tools::ToolRoute::Agent && call != nullptr &&
         *call == tools::AgentCall::Spawn;
}

// Writes the task file of an approved spawn card, when the card asks for
// one: a spawn_agent whose decision is not "skip", queued with a todo root.
// The Scratch root of the card's space is preferred over the todo root.
std::optional<std::expected<task_handoff::PendingTaskHandoff, std::string>> hand_off(
    const tool_pipeline::ToolPipeline& pipeline, const json& payload, const std::string& name,
    const json& input) {
  // The two layers of the result differ: an empty optional means no task file is wanted, while an
  // error inside it means one was wanted and could not be made.
  if (!spawns_an_agent(name) || tool_pipeline::spawn_decision_is_skip(input)) return std::nullopt;
  const auto* todo_root = params_string_member(payload, "todoRoot");
  if (!todo_root) return std::nullopt;
  std::optional<std::filesystem::path> root;
  if (const auto* space = params_string_member(payload, "todoSpaceSlug")) {
    root = pipeline.scratch_todo_root(*space);
  }
  return task_handoff::prepare_task_handoff(root.value_or(*todo_root), *todo_root, input,
                                            base::wall_clock_ms());
}

// Settles the task file together with the outcome: a failure, an approval question or any status
// but "running" rolls it back, so no task is left behind for an agent that did not start.
json approved_tool_of(tools::DispatchOutcome outcome,
                      std::optional<task_handoff::PendingTaskHandoff>& handoff) {
  if (auto* failed = std::get_if<tools::Failed>(&outcome)) {
    if (handoff) handoff->rollback();
    return json{{"status", "rejected"}, {"reason", std::move(failed->message)}};
  }
  if (auto* gated = std::get_if<tools::NeedsApproval>(&outcome)) {
    if (handoff) handoff->rollback();
    return json{{"status", "needs_approval"},
                {"reason", gated->reason ? json(*gated->reason) : json(nullptr)}};
  }
  auto& done = std::get<tools::Completed>(outcome);
  json output = std::move(done.value);
  if (handoff) {
    const auto* status = params_string_member(output, "status");
    if (status && *status == "running") {
      const auto* agent = params_string_member(output, "agent_id");
      // The agent is already running at this point, so a failed link is reported as a warning and
      // does not undo the spawn.
      if (auto warning = handoff->link_agent(protocol::AgentId(agent ? *agent : std::string()))) {
        output["todo_link_warning"] = std::move(*warning);
      }
      output["todo_task_path"] = base::to_lossy_utf8(handoff->path().native());
      output["todo_project_name"] = handoff->project_name();
    } else {
      handoff->rollback();
    }
  }
  // The tool's own status is lifted to the top level; a result without one, such as plain text,
  // reads "completed".
  const auto* status = params_string_member(output, "status");
  json approved = {{"status", status ? *status : std::string("completed")},
                   {"fromCache", done.cached}};
  approved["result"] = std::move(output);
  return approved;
}

// Runs an approved review card's call once, with its task handed off first.
Awaitable<Answer> run_review_card(const ToolCallAnswerDeps& deps, const json& payload,
                                  std::optional<json> edited_input) {
  // The decision is already recorded by now, so the answer is still delivered, with no tool
  // result.
  if (!deps.pipeline) co_return delivered(true);
  const std::string name =
      params_string_member(payload, "name") ? *params_string_member(payload, "name") : "";
  // Edited input replaces the queued input as a whole; members the user removed do not come back
  // from the payload.
  json input = edited_input ? std::move(*edited_input) : payload.value("input", json(nullptr));

  std::optional<task_handoff::PendingTaskHandoff> handoff;
  if (auto prepared = hand_off(*deps.pipeline, payload, name, input)) {
    if (!*prepared) {
      // Stops before the pipeline is called, so a task file that cannot be written means no agent
      // either.
      co_return delivered(true, json{{"status", "rejected"}, {"reason", prepared->error()}});
    }
    handoff.emplace(std::move(**prepared));
    // The hand-off's arguments take over from the card's, so the agent is started from the task
    // file just written.
    input = handoff->spawn_args();
  }
  auto running =
      deps.pipeline->execute(name, std::move(input), agent_of(payload),
                             runtime::CancellationToken{}, base::wall_clock_ms(), std::nullopt);
  auto outcome = co_await std::move(running);
  co_return delivered(true, approved_tool_of(std::move(outcome), handoff));
}

}  // namespace

// Parameters are taken by value because the coroutine suspends; run_review_card only borrows them
// and is awaited here while they are alive.
Awaitable<Answer> answer_tool_call_approval(ToolCallAnswerDeps deps,
                                            protocol::ApprovalsRespondParams params) {
  const std::int64_t id = params.id;
  if (!deps.queue) co_return std::nullopt;
  auto item = deps.queue->get(id);
  if (!item) co_return internal(item.error().own_text());
  const auto& card = *item;
  // An item that is absent or of another kind is passed on, not refused, so its own handler can
  // still answer.
  if (!card || card->kind != "tool_call") co_return std::nullopt;

  const auto& action = params.action;
  if (!action) co_return refused("missing `action`");
  const json& payload = card->payload;
  const auto* tool_use_id = params_string_member(payload, "toolUseId");
  if (!tool_use_id) co_return internal("tool_call item is missing `toolUseId`");
  const std::string reason = params.reason.value_or(kDefaultDeclineReason);
  auto edited_input = std::move(params.edited_input);
  const auto parked = payload.find("parked");
  const bool is_parked = parked != payload.end() && parked->is_boolean() && parked->get<bool>();

  // One choice takes two forms: the gate's carries the edited input or the decline reason, the
  // queue's just the verdict.
  tools::ApprovalDecision decision;
  approval_queue::QueueDecision recorded;
  if (*action == "approve") {
    // Copied, not moved, since a parked card still needs the edited input further down.
    decision = tools::approval::Approve{edited_input};
    recorded = approval_queue::decision::Approve{};
  } else if (*action == "decline") {
    decision = tools::approval::Decline{reason};
    recorded = approval_queue::decision::Decline{};
  } else {
    // Refused before the queue is touched, so a mistyped action leaves the item pending.
    co_return refused("unknown action `" + *action + "` for a tool_call approval");
  }

  // Recording comes before running. A repeated answer then finds the item decided and stops below,
  // and a card whose run fails is not run again by approving it twice.
  auto outcome = deps.queue->respond(id, recorded, base::wall_clock_ms());
  if (!outcome) co_return internal(outcome.error().own_text());
  if (std::holds_alternative<approval_queue::outcome::AlreadyDecided>(*outcome)) {
    co_return delivered(true);
  }
  if (!is_parked) {
    // False when there is no gate or no run waits under this agent and tool use id; the decision
    // stays recorded either way.
    const bool reached =
        deps.gate && deps.gate->resolve(agent_of(payload), *tool_use_id, std::move(decision));
    co_return delivered(reached);
  }
  if (*action == "decline") co_return delivered(true);
  auto running = run_review_card(deps, payload, std::move(edited_input));
  co_return co_await std::move(running);
}

}  // namespace tavolen::core::tool_pipeline
