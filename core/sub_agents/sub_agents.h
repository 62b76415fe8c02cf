#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/agents/agent_registry.h"
#include "core/chat/chat_actor.h"
#include "core/config/config.h"
#include "core/error.h"
#include "core/rollout/rollout_recorder.h"
#include "core/sub_agents/agent_operation_records.h"
#include "core/sub_agents/ending_queue.h"
#include "core/sub_agents/sub_agent_outcome.h"
#include "core/sub_agents/sub_agent_run.h"
#include "core/threads/thread_store.h"
#include "core/turn_runner/turn_runner.h"
#include "core/turns/agent_op.h"
#include "core/workspace/workspace_registry.h"
#include "protocol/ids.h"
#include "runtime/cancellation_token.h"
#include "runtime/executor.h"
#include "runtime/mpsc.h"

namespace tavolen::core::turn_machinery {
class TurnMachinery;
}  // namespace tavolen::core::turn_machinery

namespace tavolen::core::sub_agents {

// A sub-agent's cancellation tokens: its agent token (a child of the token of
// the turn that spawned it) and its current turn token (a child of the
// agent token, replaced at each turn's start).
struct AgentContext {
  runtime::CancellationToken agent;
  runtime::CancellationToken turn;
};

// One turn of a sub-agent: what the actor asks the turn runner for. The
// service's runs run_agent_turn; a test may script its own.
using SubAgentTurn =
    std::function<runtime::Awaitable<std::expected<turn_runner::TurnOutcome, Error>>(
        std::shared_ptr<turn_machinery::TurnMachinery> service, protocol::ThreadId thread_id,
        protocol::AgentId agent_id, runtime::CancellationToken turn_token,
        std::optional<std::string> user_text, std::vector<turns::agent_op::AgentMessage> messages)>;

// The bookkeeping of the sub-agents the service runs, each part behind its own
// lock and none held with another: the number of background slots held,
// each sub-agent's tokens, the handles of their background tasks and the ids
// spawned over the wire whose result is not collected yet. The sub-agents'
// mailboxes are the turn registry's, shared with the chat roots.
class SubAgents {
 public:
  // A sub-agent runs at most this many turns: the first and 16 follow-ups.
  static constexpr unsigned kFollowUpTurnCap = 16;
  // At this many handles a spawn first drops those of finished tasks.
  static constexpr std::size_t kHandlePruneThreshold = 64;

  explicit SubAgents(SubAgentTurn turn) : turn_(std::move(turn)) {}

  const SubAgentTurn& turn() const { return turn_; }
  // Replaces "orchestration.awaitTimeoutSecs" (tests shorten the wait).
  void set_await_timeout(std::chrono::steady_clock::duration timeout) { await_timeout_ = timeout; }
  const std::optional<std::chrono::steady_clock::duration>& await_timeout() const {
    return await_timeout_;
  }
  // Tests script the sub-agents' turns before any runs.
  void set_turn(SubAgentTurn turn) { turn_ = std::move(turn); }

  // ---- background slots ----
  // One unit of the live counter; released once, by drop or `release`.
  class Slot {
   public:
    Slot() = default;
    explicit Slot(std::atomic<std::uint64_t>* live) : live_(live) {}
    Slot(Slot&& other) noexcept : live_(std::exchange(other.live_, nullptr)) {}
    Slot& operator=(Slot&& other) noexcept {
      if (this != &other) {
        release();
        live_ = std::exchange(other.live_, nullptr);
      }
      return *this;
    }
    ~Slot() { release(); }
    void release() {
      if (live_) live_->fetch_sub(1);
      live_ = nullptr;
    }
    explicit operator bool() const { return live_ != nullptr; }

   private:
    std::atomic<std::uint64_t>* live_ = nullptr;
  };
  // A slot when fewer than `cap` are held (one atomic add, given back when
  // over the cap); none otherwise.
  std::optional<Slot> try_take_slot(std::uint64_t cap);
  // A slot taken without looking at any cap (a follow-up turn's).
  Slot take_slot();
  std::uint64_t live() const { return live_.load(); }

  // ---- tokens ----
  void put_context(const protocol::AgentId& agent_id, AgentContext context);
  void remove_context(const protocol::AgentId& agent_id);
  // Replaces the sub-agent's current turn token, when it has a context.
  void set_turn_token(const protocol::AgentId& agent_id, runtime::CancellationToken turn);
  // Fires the sub-agent's current turn token (not its agent token).
  void interrupt_turn(const protocol::AgentId& agent_id);
  // Fires the agent token of each id that has one.
  void cancel_agents(const std::vector<protocol::AgentId>& agent_ids);

  // ---- task handles ----
  void put_handle(const protocol::AgentId& agent_id, SubAgentRun run);
  std::optional<SubAgentRun> take_handle(const protocol::AgentId& agent_id);
  std::set<protocol::AgentId> handle_ids();

  // ---- endings waiting to be settled ----
  EndingQueue& endings() { return endings_; }

  // ---- ids spawned over the wire ----
  // Adds the id after keeping only ids that still have a handle.
  void note_wire_spawned(const protocol::AgentId& agent_id);
  // True when the id was there (and is now gone).
  bool take_wire_spawned(const protocol::AgentId& agent_id);

 private:
  SubAgentTurn turn_;
  std::optional<std::chrono::steady_clock::duration> await_timeout_;
  std::atomic<std::uint64_t> live_{0};
  std::mutex contexts_mutex_;
  std::map<protocol::AgentId, AgentContext> contexts_;
  std::mutex handles_mutex_;
  std::map<protocol::AgentId, SubAgentRun> handles_;
  std::mutex wire_mutex_;
  std::set<protocol::AgentId> wire_spawned_;
  EndingQueue endings_;
};

// The sub-agents' turns as the service runs them: run_agent_turn with the
// flavor and token cap the agent registry holds for the sub-agent.
SubAgentTurn service_sub_agent_turn();

// What the sub-agent operations use: the turn machinery their turns run
// through, the bookkeeping of the sub-agents it runs and the components they
// read and write.
struct SubAgentDeps {
  std::shared_ptr<turn_machinery::TurnMachinery> service;
  std::shared_ptr<SubAgents> sub_agents;
  // The Deps of the chat roots the sub-agents report to, but for their
  // machinery, which is `service`.
  chat::ChatDeps chat_roots;
  // The agent tree: the roster, its events and the agents' mailboxes; the
  // operations that need it fail (or do nothing) without it.
  std::shared_ptr<agents::SharedAgentRegistry> agents;
  // The sub-agents' transcripts, and the chats their work cards go into.
  std::shared_ptr<threads::ThreadStore> threads;
  // The orchestration settings and each sub-agent thread's model choice.
  std::optional<config::Config> config;
  // The vault, whose flavors the spawns load.
  std::optional<std::filesystem::path> vault_root;

  // The Deps of the chat roots the sub-agents report to.
  chat::ChatDeps chat() const {
    chat::ChatDeps deps = chat_roots;
    deps.machinery = service;
    return deps;
  }
};

// ---- the operations of the agent tools and methods ----

// Spawns a sub-agent below `caller` under the guardrails (a parked root still
// reachable, depth, live sub-agents, the caller flavor's spawn policy); a
// refusal is the reason it is blocked; a failure the error.
runtime::Awaitable<std::expected<SpawnOutcome, Error>> spawn_agent(
    SubAgentDeps deps, protocol::AgentId caller, SpawnRequest request,
    runtime::CancellationToken token);

// Waits (one shared deadline) for the listed sub-agents and gives each one's
// entry, in the order listed.
runtime::Awaitable<std::vector<AwaitedAgent>> await_agents(SubAgentDeps deps,
                                                           protocol::AgentId caller,
                                                           std::vector<protocol::AgentId> agent_ids,
                                                           runtime::CancellationToken token);

// Hands a running sub-agent below `caller` a new task and interrupts its turn.
runtime::Awaitable<RedirectOutcome> redirect_agent(SubAgentDeps deps, protocol::AgentId caller,
                                                   RedirectRequest request);

// Delivers the operation to the agent's live actor (starting a chat root's
// actor when it has none); a message for an agent without one goes to its
// nearest live ancestor; anything else is dropped with a warning.
runtime::Awaitable<void> deliver_op(SubAgentDeps deps, protocol::AgentId agent_id,
                                    turns::AgentOp op);

// The nearest running ancestor of the agent other than "agent:root".
std::optional<protocol::AgentId> nearest_live_ancestor(const SubAgentDeps& deps,
                                                       const protocol::AgentId& agent_id);

// Settles a sub-agent's ending and returns once it is settled: writes its
// "result.md" (flushed) and its final roster row while it still runs,
// reports the ending to its nearest live ancestor, makes its status final
// with its statusChanged and retired events, and posts its work card when
// this made the status final. The ending is on disk before anyone can see
// the agent done: whoever hears of it or reads "done" finds its result, and
// a restart finds it final. Endings that meet are settled as batches (see
// EndingQueue): their results flushed together and their rows in one roster
// commit, the next batch written while the one before it is reported.
runtime::Awaitable<void> settle_ending(SubAgentDeps deps, SubAgentEnding ending);

// What commit_terminals made: whether each sub-agent was still running (and
// so changed), in order, and the status files of those that changed, still to
// be written.
struct TerminalsMade {
  std::vector<bool> changed;
  std::optional<agents::RosterStore> store;
  std::vector<agents::StatusRecord> status_files;
};

// Makes the sub-agents' final statuses, whose roster rows are on disk
// already, in the registry: one short hold of its lock, no file written.
TerminalsMade commit_terminals(const SubAgentDeps& deps,
                               const std::vector<SubAgentEnding>& endings);

// Writes the status files of the statuses commit_terminals made, on the
// blocking pool (off the registry's lock and the runtime thread, which a
// batch of 64 held for milliseconds), then publishes each changed one's
// statusChanged (the outcome's detail) and retired events: whoever hears of
// the change finds its status file written.
runtime::Awaitable<void> publish_terminals(SubAgentDeps deps, std::vector<SubAgentEnding> endings,
                                           TerminalsMade made);

// Posts the sub-agent's work card into the chat thread it descends from.
runtime::Awaitable<void> project_sub_agent_work_card(SubAgentDeps deps, protocol::AgentId agent_id,
                                                     protocol::AgentStatus status);

// Posts each sub-agent's work card into the chat thread it descends from, in
// the order given.
runtime::Awaitable<void> project_sub_agent_work_cards(
    SubAgentDeps deps, std::vector<std::pair<protocol::AgentId, protocol::AgentStatus>> endings);

// Cancels the agent (or it and every agent below it): fires their tokens,
// marks the running ones canceled with their events and posts their work
// cards. The ids canceled, in subtree order.
runtime::Awaitable<std::vector<protocol::AgentId>> cancel_agent_tree(SubAgentDeps deps,
                                                                     protocol::AgentId agent_id,
                                                                     bool this_only);

// The registry of the agents' own workspaces that the tools resolve paths
// through; none in a core built without one.
std::shared_ptr<workspace::WorkspaceRegistry> agent_workspaces(
    const turn_machinery::TurnMachinery& service);

// The background task of a spawned sub-agent: runs its actor to the end and
// finishes `run` with the outcome (an unhandled failure of the actor is the
// failed outcome "sub-agent actor task panicked", reported, committed and
// carded here). `spawn_writer`, the writer that created the sub-agent's
// transcript, is held until the first turn has ended: that turn finds the
// writer still running and appends through it instead of waiting for it to
// close the file and opening the file again.
runtime::Awaitable<void> launch_sub_agent(SubAgentDeps deps, protocol::AgentId agent_id,
                                          protocol::ThreadId thread_id,
                                          runtime::CancellationToken agent_token,
                                          runtime::Receiver<turns::AgentOp> queue,
                                          SubAgents::Slot first_slot,
                                          std::optional<rollout::RolloutRecorder> spawn_writer,
                                          SubAgentRun run);

}  // namespace tavolen::core::sub_agents
