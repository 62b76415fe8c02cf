#include "core/chat/turn_methods.h"

#include <optional>
#include <string_view>
#include <utility>

#include "core/chat/turn_send.h"
#include "core/server/method_answers.h"
#include "core/server/method_table.h"
#include "core/threads/live_segment.h"
#include "core/turn_machinery/turn_machinery.h"
#include "protocol/threads/turn_params.h"
#include "protocol/threads/turn_results.h"

namespace tavolen::core::chat {

namespace {

using jsonrpc::Value;
using server::failed;
using server::RequestResult;

// "turn/reroute": the user asks for the message to be answered as a new
// topic; the live segment is forgotten so the next message does not continue it.
RequestResult turn_reroute(const turn_machinery::TurnMachinery& machinery,
                           const protocol::TurnRerouteParams& reroute) {
  // A turn without a routing decision has nothing to correct.
  (void)machinery.stores().routing_log.mark_corrected(reroute.turn_id.str());
  auto removed = machinery.stores().app_state.remove(threads::kLiveSegmentKey);
  if (!removed) return failed(server::internal_error(removed.error().own_text()));
  return protocol::to_json(protocol::TurnRerouteResponse{});
}

// "turn/approve": the user's decision reaches the turn whose tool call waits
// for it; {delivered: false} when nothing waits for that call any more.
RequestResult turn_approve(const turn_machinery::TurnMachinery& machinery,
                           const protocol::TurnApproveParams& answer) {
  tools::ApprovalDecision decision =
      answer.approve ? tools::ApprovalDecision(tools::approval::Approve{answer.edited_input})
                     : tools::ApprovalDecision(
                           tools::approval::Decline{answer.reason.value_or("rejected by user")});
  const bool delivered =
      machinery.approval_gate() &&
      machinery.approval_gate()->resolve(answer.agent_id, answer.tool_use_id, decision);
  return protocol::to_json(protocol::TurnApproveResponse{delivered});
}

// "turn/cancel": fires the running turn's token; its loop ends the turn with
// a canceled event. Answers null, whether or not the turn was still running.
RequestResult turn_cancel(const turn_machinery::TurnMachinery& machinery,
                          const protocol::TurnCancelParams& cancel) {
  if (machinery.turns()) (void)machinery.turns()->cancel(cancel.turn_id.str());
  return Value(nullptr);
}

}  // namespace

void bind_turn_methods(server::MethodTable& methods, const ChatDeps& deps) {
  const auto& machinery = deps.machinery;
  const server::MethodTable::Options requests_only{.notifications =
                                                       server::NotificationUse::kIgnored};
  methods.bind_connection<protocol::TurnSendParams>(
      "turn/send", [deps](jsonrpc::RequestId id, protocol::TurnSendParams params,
                          transport::ConnectionSender out) {
        return turn_send(deps, std::move(id), std::move(params), std::move(out));
      });
  methods.bind<protocol::TurnCancelParams>(
      "turn/cancel",
      [machinery](const protocol::TurnCancelParams& params) {
        return turn_cancel(*machinery, params);
      },
      requests_only);
  methods.bind<protocol::TurnApproveParams>(
      "turn/approve",
      [machinery](const protocol::TurnApproveParams& params) {
        return turn_approve(*machinery, params);
      },
      requests_only);
  methods.bind<protocol::TurnRerouteParams>(
      "turn/reroute",
      [machinery](const protocol::TurnRerouteParams& params) {
        return turn_reroute(*machinery, params);
      },
      requests_only);
}

}  // namespace tavolen::core::chat
