#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/model_client/model_types.h"
#include "core/model_client/provider_client.h"
#include "core/turns/loop_event.h"
#include "protocol/ids.h"
#include "runtime/cancellation_token.h"
#include "runtime/executor.h"
#include "runtime/mpsc.h"

namespace tavolen::core::turns {

// Who answers a tool call that needs the user's decision during a turn.
enum class ApprovalMode {
  kNone,         // nobody: such calls fail
  kInteractive,  // the user, through the turn's events and "turn/approve"
  kHeadless,     // the approvals queue, bounded by the headless time-out
};

// What one turn hands the model-and-tool loop. The loop owns it for its run.
struct TurnRequest {
  std::string turn_id;
  protocol::AgentId agent_id;
  std::vector<model_client::Message> conversation;  // the history and the turn's input, newest last
  std::optional<std::string> system_prompt;
  model_client::ModelOptions model_settings;
  std::vector<model_client::ToolDef> tools;
  ApprovalMode approval = ApprovalMode::kNone;
  runtime::Sender<LoopEvent> events;  // everything the turn reports; closed when the loop ends
  runtime::CancellationToken cancel;  // fired by "turn/cancel"
};

// The model-and-tool loop as a turn's owner sees it: run one turn to its
// end, reporting every step on the request's event channel, from Started to
// exactly one of Completed, Canceled or Failed. The service makes it with
// the components the loop needs (provider, tool dispatcher, approval gate).
using TurnLoop = std::function<runtime::Awaitable<void>(TurnRequest)>;

// A loop that streams one model answer and runs no tools: a tool call the
// model makes ends the turn with its result reported as unavailable.
TurnLoop model_only_loop(std::shared_ptr<const model_client::ProviderClient> provider);

// The item id of the n-th model call of a turn.
std::string item_id_of(const std::string& turn_id, std::uint64_t n);

}  // namespace tavolen::core::turns
