#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/approval_queue/approval_queue.h"
#include "core/model_client/model_types.h"
#include "core/model_client/provider_client.h"
#include "core/task_loop/agent_activity.h"
#include "core/task_loop/turn_request.h"
#include "core/tool_pipeline/tool_pipeline.h"
#include "core/tools/approval_gate.h"
#include "protocol/ids.h"
#include "protocol/threads/turn_event.h"
#include "runtime/cancellation_token.h"
#include "runtime/executor.h"
#include "runtime/mpsc.h"

namespace tavolen::core::turns {

// What one turn hands the model-and-tool loop, whole: the turn and the
// prompt as its owner made them. The loop owns it for its run.
struct TurnRequest {
  task_loop::TurnSpec spec;
  task_loop::TurnPrompt prompt;
  runtime::Sender<protocol::TurnEvent> events;  // everything the turn reports; closed at its end
};

// The model-and-tool loop as a turn's owner sees it: run one turn to its
// end, reporting every step on the request's event channel, from Started to
// exactly one of Completed or Canceled. The service makes it with
// the components the loop needs (provider, tool dispatcher, approval gate).
using TurnLoop = std::function<runtime::Awaitable<void>(TurnRequest)>;

// What the regular task loop needs of the service, shared by every turn.
struct TaskLoopParts {
  std::shared_ptr<const model_client::ProviderClient> provider;
  std::shared_ptr<const tool_pipeline::ToolPipeline> pipeline;  // none: tools never run
  std::shared_ptr<tools::ApprovalGate> gate;                    // where interactive turns ask
  std::shared_ptr<const approval_queue::ApprovalQueue> queue;   // where headless turns ask
  std::shared_ptr<task_loop::AgentActivity> activity;           // optional
};

// Turns run by the regular task loop: model calls, tool calls through the
// pipeline with their approvals, results fed back until the model is done.
TurnLoop regular_task_loop(TaskLoopParts parts);

}  // namespace tavolen::core::turns
