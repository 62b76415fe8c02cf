/*
 * Serves two independent tables, stop tokens and actor mailboxes, under separate locks. A closed
 * mailbox counts as absent throughout: a lookup reports none, an add replaces it and a failed
 * delivery erases it, so an actor that ended without removing itself does not block its successor.
 */
#include "core/turns/turn_registry.h"

#include <limits>

namespace tavolen::core::turns {

void TurnRegistry::register_token(const std::string& turn_id, runtime::CancellationToken token) {
  std::lock_guard lock(tokens_mutex_);
  // A second registration under the same id replaces the first token, so cancel then reaches the
  // newer one.
  tokens_.insert_or_assign(turn_id, std::move(token));
}

void TurnRegistry::unregister_token(const std::string& turn_id) {
  std::lock_guard lock(tokens_mutex_);
  tokens_.erase(turn_id);
}

bool TurnRegistry::cancel(const std::string& turn_id) {
  std::lock_guard lock(tokens_mutex_);
  const auto found = tokens_.find(turn_id);
  if (found == tokens_.end()) return false;
  // The entry stays until unregister_token, so cancelling twice returns true both times.
  found->second.cancel();
  return true;
}

void TurnRegistry::cancel_all() {
  std::lock_guard lock(tokens_mutex_);
  for (auto& [turn_id, token] : tokens_) token.cancel();
}

std::optional<runtime::Sender<AgentOp>> TurnRegistry::mailbox(
    const protocol::AgentId& agent_id) const {
  std::lock_guard lock(actors_mutex_);
  const auto found = actors_.find(agent_id);
  if (found == actors_.end() || found->second.is_closed()) return std::nullopt;
  return found->second;
}

bool TurnRegistry::add_mailbox(const protocol::AgentId& agent_id,
                               runtime::Sender<AgentOp> mailbox) {
  std::lock_guard lock(actors_mutex_);
  const auto found = actors_.find(agent_id);
  if (found != actors_.end() && !found->second.is_closed()) return false;
  actors_.insert_or_assign(agent_id, std::move(mailbox));
  return true;
}

void TurnRegistry::remove_mailbox(const protocol::AgentId& agent_id) {
  std::lock_guard lock(actors_mutex_);
  actors_.erase(agent_id);
}

std::pair<runtime::Sender<AgentOp>, runtime::Receiver<AgentOp>> new_mailbox(
    const runtime::Executor& executor) {
  // Unbounded: a delivery never waits and never finds the mailbox full, so
  // no operation is re-routed or dropped because its actor is busy.
  return runtime::channel<AgentOp>(executor, std::numeric_limits<std::size_t>::max());
}

bool TurnRegistry::try_deliver(const protocol::AgentId& agent_id, AgentOp& op) {
  std::lock_guard lock(actors_mutex_);
  const auto found = actors_.find(agent_id);
  if (found == actors_.end()) return false;
  if (found->second.try_send(op)) return true;
  // A send that fails while the mailbox is still open keeps the entry; one that fails on a closed
  // mailbox drops it.
  if (found->second.is_closed()) actors_.erase(found);
  return false;
}

bool TurnRegistry::remove_mailbox_unless(const protocol::AgentId& agent_id,
                                         const std::function<bool()>& keep) {
  std::lock_guard lock(actors_mutex_);
  // keep runs with actors_mutex_ held, so it must not call this registry's mailbox methods: the
  // mutex is not recursive and the thread would block on itself.
  if (keep()) return false;
  return actors_.erase(agent_id) > 0;
}

}  // namespace tavolen::core::turns
