#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model_client/model_event_stream.h"
#include "core/model_client/model_types.h"
#include "core/model_client/provider_client.h"
#include "core/task_loop/agent_activity.h"
#include "core/task_loop/tool_use_step.h"
#include "core/task_loop/turn_request.h"
#include "core/tool_pipeline/tool_pipeline.h"
#include "protocol/ids.h"
#include "protocol/threads/turn_event.h"
#include "runtime/cancellation_token.h"
#include "runtime/mpsc.h"

namespace tavolen::core::task_loop {

// One turn of one agent, as its owner (the chat-root actor, a headless run,
// a sub-agent) hands it over. The task owns it for its whole run.
struct RegularTaskRequest {
  TurnSpec spec;  // whose turn it is; its token stops it, its cap bounds it
  TurnPrompt prompt;
  runtime::Sender<protocol::TurnEvent> events;                    // everything the turn reports
  std::shared_ptr<const tool_pipeline::ToolPipeline> dispatcher;  // none: tools never run
  Approver approver;
  std::shared_ptr<AgentActivity> registry;  // optional
  std::shared_ptr<const model_client::ProviderClient> provider;
  CardDrafter draft_card;  // optional
};

// What one model call gave.
struct ModelTurnOutcome {
  std::string text;
  std::vector<model_client::ContentBlock> reasoning;  // Thinking and RedactedThinking blocks
  std::vector<ToolCall> tool_calls;
  model_client::StopReason stop_reason;  // end_turn when the stream gave none
  std::optional<std::string> error;
  model_client::Usage usage;
  bool canceled = false;
  bool receiver_closed = false;
};

// Runs one turn: calls the model, runs every tool it asks for through the
// pipeline (one after another), gives the results back and repeats until the
// model answers without tools, the budget is spent, the owner cancels, a
// spawn is parked for review, or a model call fails. Writes nothing itself:
// every step is reported as a TurnEvent, from Started to exactly one of
// Completed or Canceled (or nothing more once the receiver is gone); a failed
// model call reports its Error and then completes. Every ToolUseRequested
// reported gets its ToolResult.
//
// The owner spawns it as a task of its own (runtime::spawn) and reads the
// events from the channel's receiver; the channel's capacity is the owner's
// choice, and the loop waits when it is full.
runtime::Awaitable<void> run_regular_task(RegularTaskRequest request);

// One model call: reports its text, reasoning and tool calls under `item_id`
// and collects them. The stop wins over an event that is ready at the same
// time.
runtime::Awaitable<ModelTurnOutcome> stream_model_turn(model_client::ModelEventStream& stream,
                                                       runtime::Sender<protocol::TurnEvent>& events,
                                                       std::string item_id,
                                                       runtime::CancellationToken cancel,
                                                       protocol::AgentId agent_id);

// The texts a turn writes on its own behalf.
std::string budget_notice(std::uint64_t cap);
inline constexpr std::string_view kFinalRequestNote =
    "Respond to the user now (you cannot call any tools in this message). If the task is "
    "complete, give them the answer or summary. If it isn't, briefly say what you found so far "
    "and what remains, then ASK whether they'd like you to keep going (they can just reply "
    "\"continue\"). Never claim the task is finished if it isn't.";
inline constexpr std::string_view kFallbackNotice =
    "I had to stop before finishing. Reply \"continue\" and I'll pick up where I left off.";

}  // namespace tavolen::core::task_loop
