#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/approval_queue/approval_queue.h"
#include "core/approval_queue/proposals.h"
#include "core/server/component.h"
#include "core/server/method_table.h"
#include "protocol/approvals/approval_params.h"
#include "runtime/executor.h"

namespace tavolen::core::approval_queue {

// Answers an "approvals/respond" whose item is a queued tool call (the
// service's part: it wakes the waiting run or runs an approved review card);
// none when the request is the proposal handler's to answer.
using ToolCallAnswerer = std::function<runtime::Awaitable<std::optional<server::RequestResult>>(
    protocol::ApprovalsRespondParams params)>;

// What the approval methods use: the queue, where approved proposals land,
// and who answers tool-call items (none: the proposal handler answers all).
struct ApprovalDeps {
  server::Needed<std::shared_ptr<ApprovalQueue>, "no approval queue"> approvals{};
  ProposalTargets proposals{};
  ToolCallAnswerer tool_calls{};
};

// Binds "approvals/list" and "approvals/respond".
void bind_approval_methods(server::MethodTable& methods, const ApprovalDeps& deps);

// "approvals/list": {items}, newest first, filtered by the params' status
// when one is given.
server::RequestResult list_approvals(const ApprovalDeps& deps,
                                     const protocol::ApprovalsListParams& params);

// "approvals/respond" as the proposal handler answers it: records the
// decision (approve, edit_then_approve with the params' payload, decline,
// decline_forever) and carries out an approved proposal. {applied: the
// approved payload or null}; {applied: null, alreadyResponded: true} when
// the item had been decided. A proposal whose application fails stays
// decided; the failure is the answer.
server::RequestResult respond_to_approval(const ApprovalDeps& deps,
                                          const protocol::ApprovalsRespondParams& params);

}  // namespace tavolen::core::approval_queue
