#pragma once

#include <mutex>
#include <variant>
#include <vector>

#include "core/sub_agents/sub_agent_outcome.h"
#include "protocol/ids.h"
#include "runtime/cancellation_token.h"
#include "runtime/oneshot.h"

namespace tavolen::core::sub_agents {

// A sub-agent's ending as its actor leaves it, to be settled.
struct SubAgentEnding {
  protocol::AgentId agent_id;
  SubAgentOutcome outcome;
};

// The endings waiting to be settled, and whether a task settles them now.
// Endings that arrive while a batch is being settled wait here and are
// settled together as the next batch, so that sub-agents ending at once share
// their flushes and their commit instead of waiting for one each.
class EndingQueue {
 public:
  struct Queued {
    SubAgentEnding ending;
    // Told once the ending is settled; dropped unsent if settling failed.
    runtime::OneshotSender<std::monostate> settled;
  };

  // Queues the ending. True when no task settles endings now: the caller
  // starts one, which then owns the queue until take_batch finds it empty.
  bool push(Queued queued);

  // Everything queued, in order. Empty when nothing is: the settling task
  // has then given the queue up and must end (the next push starts another).
  std::vector<Queued> take_batch();

  // A token fired once the next batch is committed. An actor takes it before
  // it looks whether a descendant still runs: a descendant's report reaches
  // its ancestor before the commit that makes it final, so the ancestor may
  // see it still running after the report's turn, and this wakes it to look
  // again however the look and the commit interleave.
  runtime::CancellationToken next_commit();

  // Fires the token handed out so far; later calls get a fresh one.
  void committed();

 private:
  std::mutex mutex_;
  std::vector<Queued> queued_;
  bool settling_ = false;
  runtime::CancellationToken commit_signal_;
};

}  // namespace tavolen::core::sub_agents
