#pragma once

#include <mutex>
#include <variant>
#include <vector>

#include "core/sub_agents/sub_agent_outcome.h"
#include "protocol/ids.h"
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

 private:
  std::mutex mutex_;
  std::vector<Queued> queued_;
  bool settling_ = false;
};

}  // namespace tavolen::core::sub_agents
