#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/model_client/model_types.h"
#include "core/rollout/rollout_item.h"
#include "core/task_loop/turn_request.h"
#include "core/threads/thread_store.h"
#include "core/turns/turn_loop.h"
#include "jsonrpc/json_rpc.h"
#include "protocol/ids.h"
#include "runtime/cancellation_token.h"
#include "runtime/executor.h"

namespace tavolen::core::turn_runner {

// What every turn uses, shared by all the turns of the service.
struct TurnParts {
  std::shared_ptr<threads::ThreadStore> threads;  // also where the update time is touched
  turns::TurnLoop loop;
};

// Builds the prompt from the thread's recorded items; none when the turn
// has nothing to ask, which ends it at once.
using PromptBuilder = std::function<runtime::Awaitable<std::optional<task_loop::TurnPrompt>>(
    std::vector<rollout::RolloutItem> history)>;

// What differs between the owners of turns (the chat root of a conversation,
// the agents); every hook may be left empty.
struct TurnHooks {
  // Called once the thread is open, before anything of the turn is read or
  // recorded.
  std::function<void()> opened;
  // Called after the user text is recorded, with what the thread held
  // before it. Required.
  PromptBuilder prompt;
  // Called when the turn completed or was canceled, not after a failure,
  // with the turn's assistant text: after the transcript is written and
  // before the clients hear the end.
  std::function<void(const std::string& text)> finished;
  // Who hears the turn's events as "turn/event" notifications; none:
  // nobody. A model request is never published.
  std::function<void(jsonrpc::JsonRpcNotification)> publish;
};

// How a turn ended: the assistant text streamed, the last error reported,
// and whether the turn was canceled or wound up at its token cap.
struct TurnOutcome {
  std::string text;
  std::optional<std::string> error;
  bool canceled = false;
  bool truncated = false;

  friend bool operator==(const TurnOutcome&, const TurnOutcome&) = default;
};

// Runs one turn of an agent in its thread: reopens the thread, reads what it
// holds, records the user text (when given), builds the prompt and runs the
// task loop as a task of its own, writing each event it reports to the
// transcript where it carries content and handing it to whoever hears the
// turn, in order. A failed turn records no pending text. Fails only when the
// thread cannot be reopened (then nothing else happens); transcript and
// index writes never fail the turn.
runtime::Awaitable<std::expected<TurnOutcome, Error>> run_turn(TurnParts parts,
                                                               task_loop::TurnSpec spec,
                                                               TurnHooks hooks);

}  // namespace tavolen::core::turn_runner
