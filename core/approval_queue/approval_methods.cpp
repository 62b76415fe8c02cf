#include "core/approval_queue/approval_methods.h"

#include <limits>
#include <string>
#include <utility>

#include "core/server/method_answers.h"
#include "core/server/request_params.h"

namespace tavolen::core::approval_queue {

using jsonrpc::JsonRpcErrorObject;
using nlohmann::json;
using server::RequestResult;

namespace {

RequestResult refused(std::string message) {
  return std::unexpected(JsonRpcErrorObject::invalid_params(std::move(message)));
}

std::optional<QueueDecision> decision_of(std::string_view action,
                                         const std::optional<jsonrpc::Value>& params) {
  if (action == "approve") return decision::Approve{};
  if (action == "decline") return decision::Decline{};
  if (action == "decline_forever") return decision::DeclineForever{};
  if (action == "edit_then_approve") {
    return decision::EditThenApprove{server::raw_param(params, "payload").value_or(nullptr)};
  }
  return std::nullopt;
}

// An item as the wire shows it; the object's members reach the wire in byte
// order, as every object the core answers.
json item_value(const ApprovalItem& item) {
  const nlohmann::ordered_json ordered = to_json(item);
  json value = json::object();
  for (const auto& [key, member] : ordered.items()) value[key] = json::parse(member.dump());
  return value;
}

runtime::Awaitable<RequestResult> respond(ApprovalDeps deps, std::optional<jsonrpc::Value> params) {
  if (deps.tool_calls) {
    auto answering = deps.tool_calls(params);
    auto answer = co_await std::move(answering);
    if (answer) co_return std::move(*answer);
  }
  co_return respond_to_approval(deps, params);
}

}  // namespace

std::optional<std::int64_t> approval_id_param(const std::optional<jsonrpc::Value>& params) {
  const auto id = server::raw_param(params, "id");
  if (!id) return std::nullopt;
  if (id->is_number_integer() && !id->is_number_unsigned()) return id->get<std::int64_t>();
  if (id->is_number_unsigned()) {
    const auto value = id->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
  }
  return std::nullopt;
}

RequestResult list_approvals(const ApprovalDeps& deps,
                             const std::optional<jsonrpc::Value>& params) {
  const auto status = server::opt_string_param(params, "status");
  auto queue = deps.approvals();
  if (!queue) return std::unexpected(queue.error());
  auto items = (*queue)->list(status ? std::optional<std::string_view>(*status) : std::nullopt);
  if (!items) return server::failed(items.error());
  json listed = json::array();
  for (const auto& item : *items) listed.push_back(item_value(item));
  return json{{"items", std::move(listed)}};
}

RequestResult respond_to_approval(const ApprovalDeps& deps,
                                  const std::optional<jsonrpc::Value>& params) {
  if (!params) return refused("missing params");
  const auto id = approval_id_param(params);
  if (!id) return refused("missing `id`");
  const auto action = server::opt_string_param(params, "action");
  if (!action) return refused("missing `action`");
  auto decision = decision_of(*action, params);
  if (!decision) return refused("unknown action `" + *action + "`");

  auto queue = deps.approvals();
  if (!queue) return std::unexpected(queue.error());
  auto item = (*queue)->get(*id);
  if (!item) return server::failed(item.error());
  auto outcome =
      (*queue)->respond(*id, std::move(*decision), static_cast<std::int64_t>(server::now_ms()));
  if (!outcome) return server::failed(outcome.error());
  if (std::holds_alternative<outcome::AlreadyDecided>(*outcome)) {
    return json{{"applied", nullptr}, {"alreadyResponded", true}};
  }
  const auto* approved = std::get_if<outcome::Approved>(&*outcome);
  if (!approved) return json{{"applied", nullptr}};
  if (*item) {
    if (auto applied = apply_proposal(deps.proposals, (*item)->kind, approved->payload); !applied) {
      return std::unexpected(std::move(applied).error());
    }
  }
  return json{{"applied", approved->payload}};
}

void bind_approval_methods(server::MethodTable& methods, ApprovalDeps deps) {
  methods.bind_raw("approvals/list", jsonrpc::ParamsRule::kOptional,
                   [deps](std::optional<jsonrpc::Value> params) {
                     return server::answered(list_approvals(deps, params));
                   });
  methods.bind_raw(
      "approvals/respond", jsonrpc::ParamsRule::kOptional,
      [deps](std::optional<jsonrpc::Value> params) { return respond(deps, std::move(params)); });
}

}  // namespace tavolen::core::approval_queue
