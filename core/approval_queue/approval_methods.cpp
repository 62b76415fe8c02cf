/*
 * Answers the JSON-RPC requests that list approvals and decide them. The bound respond handler
 * first offers a request to the tool-call answerer, if one is set, and takes the proposal path
 * when no answer comes back. There the item is read, the decision is stored, and only then is an
 * approved payload applied, so a failed application leaves the decision standing.
 */
#include "core/approval_queue/approval_methods.h"

#include <string>
#include <utility>

#include "base/wall_clock.h"
#include "core/server/method_answers.h"
#include "protocol/approvals/approval_results.h"

namespace tavolen::core::approval_queue {

using jsonrpc::JsonRpcErrorObject;
using nlohmann::json;
using server::RequestResult;

namespace {

RequestResult refused(std::string message) {
  return std::unexpected(JsonRpcErrorObject::invalid_params(std::move(message)));
}

std::optional<QueueDecision> decision_of(std::string_view action,
                                         const protocol::ApprovalsRespondParams& params) {
  if (action == "approve") return decision::Approve{};
  if (action == "decline") return decision::Decline{};
  if (action == "decline_forever") return decision::DeclineForever{};
  if (action == "edit_then_approve") {
    // An edit sent without a payload carries JSON null, not the payload stored with the item.
    return decision::EditThenApprove{params.payload.value_or(nullptr)};
  }
  return std::nullopt;
}

// An item as the wire shows it; the object's members reach the wire in byte
// order, as every object the core answers.
json item_value(const ApprovalItem& item) {
  const nlohmann::ordered_json ordered = to_json(item);
  json value = json::object();
  // Dumping and parsing again moves each member, nested objects included, from the
  // insertion-ordered type to the key-sorted one.
  for (const auto& [key, member] : ordered.items()) value[key] = json::parse(member.dump());
  return value;
}

// Takes its parameters by value so that the coroutine frame owns them across the suspension;
// references could dangle once the binding lambda has returned.
runtime::Awaitable<RequestResult> respond(ApprovalDeps deps,
                                          protocol::ApprovalsRespondParams params) {
  if (deps.tool_calls) {
    // Passes a copy, because params are still needed below when the answerer gives none.
    auto answering = deps.tool_calls(params);
    auto answer = co_await std::move(answering);
    if (answer) co_return std::move(*answer);
  }
  co_return respond_to_approval(deps, params);
}

}  // namespace

RequestResult list_approvals(const ApprovalDeps& deps,
                             const protocol::ApprovalsListParams& params) {
  auto queue = deps.approvals();
  if (!queue) return std::unexpected(queue.error());
  auto items = (*queue)->list(params.status ? std::optional<std::string_view>(*params.status)
                                            : std::nullopt);
  if (!items) return server::failed(items.error());
  protocol::ApprovalsListResult listed;
  for (const auto& item : *items) listed.items.push_back(item_value(item));
  return protocol::to_json(listed);
}

RequestResult respond_to_approval(const ApprovalDeps& deps,
                                  const protocol::ApprovalsRespondParams& params) {
  if (!params.action) return refused("missing `action`");
  const std::string& action = *params.action;
  auto decision = decision_of(action, params);
  if (!decision) return refused("unknown action `" + action + "`");

  auto queue = deps.approvals();
  if (!queue) return std::unexpected(queue.error());
  // Read for its kind, which decides where an approved payload goes.
  auto item = (*queue)->get(params.id);
  if (!item) return server::failed(item.error());
  auto outcome = (*queue)->respond(params.id, std::move(*decision), base::wall_clock_ms());
  if (!outcome) return server::failed(outcome.error());
  // Returning here keeps a repeated approval from applying the proposal a second time.
  if (std::holds_alternative<outcome::AlreadyDecided>(*outcome)) {
    return protocol::to_json(protocol::ApprovalsRespondResult{nullptr, true});
  }
  const auto* approved = std::get_if<outcome::Approved>(&*outcome);
  if (!approved) return protocol::to_json(protocol::ApprovalsRespondResult{nullptr});
  if (const auto& found = *item) {
    // Applies the payload from the outcome, not the one read earlier, so an edit made with the
    // approval takes effect.
    if (auto applied = apply_proposal(deps.proposals, found->kind, approved->payload); !applied) {
      return std::unexpected(std::move(applied).error());
    }
  }
  return protocol::to_json(protocol::ApprovalsRespondResult{approved->payload});
}

void bind_approval_methods(server::MethodTable& methods, const ApprovalDeps& deps) {
  methods.bind<protocol::ApprovalsListParams>(
      "approvals/list",
      [deps](const protocol::ApprovalsListParams& params) { return list_approvals(deps, params); });
  methods.bind<protocol::ApprovalsRespondParams>(
      "approvals/respond",
      [deps](protocol::ApprovalsRespondParams params) { return respond(deps, std::move(params)); });
}

}  // namespace tavolen::core::approval_queue
