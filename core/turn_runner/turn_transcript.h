#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/rollout/rollout_recorder.h"
#include "core/threads/thread_store.h"
#include "core/turns/turn_relay.h"
#include "protocol/ids.h"
#include "protocol/threads/turn_event.h"
#include "runtime/task.h"

namespace tavolen::core::turn_runner {

// Writes a running turn's events into its conversation's transcript, the one
// way for every owner of a turn: model requests, then the assistant text and
// reasoning of each stretch between tool calls, the tool calls and their
// results (cut to the transcript's limit). When the turn completes or is
// canceled, the text still pending is written, the transcript flushed and
// the session's update time touched. A turn that failed (its loop reports an
// Error before it completes) writes no pending text: a half answer broken off
// by the provider is not kept as an answer. A failed write is dropped: the
// turn goes on without the record.
class TurnTranscript {
 public:
  TurnTranscript(std::shared_ptr<threads::ThreadStore> threads, protocol::ThreadId thread_id,
                 rollout::RolloutRecorder recorder);

  // Records what `event` carries (a model request's body is moved out) and
  // answers whether the event ended the turn. The caller awaits it at once.
  runtime::Awaitable<bool> record(protocol::TurnEvent& event);

  // The assistant text of the whole turn so far.
  const std::string& text() const { return pending_.text; }

  // Whether the loop reported a failure in this turn.
  bool failed() const { return failed_; }

 private:
  runtime::Awaitable<void> write(std::vector<rollout::RolloutItem> items);
  runtime::Awaitable<void> end_of_turn();

  std::shared_ptr<threads::ThreadStore> threads_;
  protocol::ThreadId thread_id_;
  rollout::RolloutRecorder recorder_;
  turns::PendingText pending_;
  bool failed_ = false;
};

}  // namespace tavolen::core::turn_runner
