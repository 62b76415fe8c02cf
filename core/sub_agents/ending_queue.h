#pragma once

#include <functional>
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

// The points a batch of endings passes while it is settled, in order.
enum class SettlePoint {
  kResultsOnDisk,    // every result file of the batch flushed
  kRosterCommitted,  // the batch's roster rows committed: the batch is on disk
  kReported,         // every report delivered to its ancestor
  kMadeFinal,        // the statuses final in the registry, events published
};

// What a test watches a batch with (its agents, in order); it may stop the
// settling there, as a kill would.
using SettleProbe = std::function<void(SettlePoint, const std::vector<protocol::AgentId>& batch)>;

// The endings waiting to be settled, in two steps each taken by one task at
// a time: they are put on disk (their results flushed, their roster rows
// committed), then they are reported and made final. Endings that arrive while a batch is in a step
// wait and go through it together as the next batch, so that sub-agents ending at once share their
// flushes and their commit instead of waiting for one each. The steps overlap: while one batch is
// committed, the results of the endings that came meanwhile are already being written.
class EndingQueue {
 public:
  struct Queued {
    SubAgentEnding ending;
    // Told once the ending is settled; dropped unsent if settling failed.
    runtime::OneshotSender<std::monostate> settled;
  };

  // Queues the ending for its result to be written. True when no task writes
  // results now: the caller starts one, which then owns the step until
  // take_batch finds it empty.
  bool push(Queued queued);

  // Everything queued for writing, in order. Empty when nothing is: the
  // writing task has then given the step up and must end (the next push
  // starts another).
  std::vector<Queued> take_batch();

  // Queues a batch whose results are written, to be committed. True when no
  // task commits now: the caller starts one, which then owns the step until
  // take_written finds it empty.
  bool push_written(std::vector<Queued> batch);

  // Everything written and not yet committed, in the order written; empty
  // when nothing is, as take_batch.
  std::vector<Queued> take_written();

  // A token fired once the next batch is committed. An actor takes it before
  // it looks whether a descendant still runs: a descendant's report reaches
  // its ancestor before the commit that makes it final, so the ancestor may
  // see it still running after the report's turn, and this wakes it to look
  // again however the look and the commit interleave.
  runtime::CancellationToken next_commit();

  // Fires the token handed out so far; later calls get a fresh one.
  void committed();

  // Sets the test's probe, before any ending is queued.
  void set_probe(SettleProbe probe) { probe_ = std::move(probe); }
  // Tells the probe, if any, that the batch of these agents has reached
  // `point`.
  void passed(SettlePoint point, const std::vector<protocol::AgentId>& batch) const;

 private:
  // The endings waiting for one step, and whether a task takes them now.
  struct Step {
    std::vector<Queued> queued;
    bool running = false;
  };

  bool push_to(Step& step, std::vector<Queued>& endings);
  std::vector<Queued> take_from(Step& step);

  std::mutex mutex_;
  Step writing_;
  Step committing_;
  runtime::CancellationToken commit_signal_;
  SettleProbe probe_;
};

}  // namespace tavolen::core::sub_agents
