#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/turns/agent_op.h"
#include "core/turns/turn_loop.h"
#include "protocol/ids.h"
#include "runtime/cancellation_token.h"
#include "runtime/mpsc.h"

namespace tavolen::core::turns {

// A new actor mailbox, which never fills: the actor keeps the receiving
// end, the sending end goes into the registry.
std::pair<runtime::Sender<AgentOp>, runtime::Receiver<AgentOp>> new_mailbox(
    const runtime::Executor& executor);

// The service's live turns: the stop token of each running turn, by turn
// id, and the mailbox of each chat-root actor, by agent id. Each table has
// its own lock, held only for one step.
class TurnRegistry {
 public:
  // How long "turn/send" waits for the topic classifier before it routes
  // the message to a new topic.
  static constexpr std::chrono::milliseconds kDefaultClassifyBudget{1500};

  explicit TurnRegistry(
      TurnLoop loop, std::chrono::steady_clock::duration classify_budget = kDefaultClassifyBudget)
      : loop_(std::move(loop)), classify_budget_(classify_budget) {}

  const TurnLoop& loop() const { return loop_; }
  std::chrono::steady_clock::duration classify_budget() const { return classify_budget_; }

  // When the user last sent a message, in ms since the Unix epoch (0: never).
  void stamp_user_activity(std::int64_t now_ms) { last_user_activity_ms_.store(now_ms); }
  std::int64_t last_user_activity_ms() const { return last_user_activity_ms_.load(); }

  void register_token(const std::string& turn_id, runtime::CancellationToken token);
  void unregister_token(const std::string& turn_id);
  // Fires the turn's token; false when no turn of that id is running.
  bool cancel(const std::string& turn_id);

  // Operations handed to actors and not yet carried out; the host waits
  // for none to be left before it exits.
  void op_queued() { pending_ops_.fetch_add(1); }
  void op_done() { pending_ops_.fetch_sub(1); }
  bool idle() const { return pending_ops_.load() <= 0; }
  // Fires the token of every running turn.
  void cancel_all();

  // The actor's mailbox, when it is live.
  std::optional<runtime::Sender<AgentOp>> mailbox(const protocol::AgentId& agent_id) const;
  // Adds the actor's mailbox unless one is there already; true when added.
  bool add_mailbox(const protocol::AgentId& agent_id, runtime::Sender<AgentOp> mailbox);
  void remove_mailbox(const protocol::AgentId& agent_id);
  // Queues the operation in the actor's mailbox under the mailboxes' lock,
  // never waiting. False, with `op` left to the caller, when the actor has
  // no mailbox or its mailbox is closed (whose entry is then removed).
  bool try_deliver(const protocol::AgentId& agent_id, AgentOp& op);
  // Under the mailboxes' lock: unless `keep()` says otherwise, removes the
  // actor's mailbox, so a later delivery finds no live actor; a delivery
  // either lands before `keep` looks or after the removal. True when removed.
  bool remove_mailbox_unless(const protocol::AgentId& agent_id, const std::function<bool()>& keep);

 private:
  TurnLoop loop_;
  std::chrono::steady_clock::duration classify_budget_;
  std::atomic<std::int64_t> last_user_activity_ms_{0};
  std::atomic<std::int64_t> pending_ops_{0};
  mutable std::mutex tokens_mutex_;
  std::map<std::string, runtime::CancellationToken> tokens_;
  mutable std::mutex actors_mutex_;
  std::map<protocol::AgentId, runtime::Sender<AgentOp>> actors_;
};

}  // namespace tavolen::core::turns
