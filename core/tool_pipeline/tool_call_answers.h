#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/approval_queue/approval_queue.h"
#include "core/server/method_table.h"
#include "core/tool_pipeline/tool_pipeline.h"
#include "core/tools/approval_gate.h"
#include "jsonrpc/record_reader.h"
#include "protocol/approvals/approval_params.h"
#include "runtime/executor.h"

namespace tavolen::core::tool_pipeline {

// What answering queued tool calls needs: the queue, the gate where headless
// runs wait, and the pipeline that runs an approved review card. Each may be
// absent.
struct ToolCallAnswerDeps {
  std::shared_ptr<approval_queue::ApprovalQueue> queue;
  std::shared_ptr<tools::ApprovalGate> gate;
  std::shared_ptr<const tool_pipeline::ToolPipeline> pipeline;
};

// Answers "approvals/respond" for an item of kind "tool_call" {id, action:
// "approve" | "decline", reason?, editedInput?}: records the decision, then
// hands it to the headless run still waiting for it ({delivered: whether one
// was}), or, for a spawn parked as a review card, runs the approved call:
// its task is first written as a task file in the card's Todo folder, which
// the new sub-agent is linked to ({delivered: true, approvedTool: ...}). An
// item decided before answers {delivered: true} and runs nothing. Requests
// without a readable id are refused here; those naming no item, an item of
// another kind, or arriving without a queue are left to the proposal
// handler (none is answered).
runtime::Awaitable<std::optional<server::RequestResult>> answer_tool_call_approval(
    ToolCallAnswerDeps deps, protocol::ApprovalsRespondParams params);

}  // namespace tavolen::core::tool_pipeline
