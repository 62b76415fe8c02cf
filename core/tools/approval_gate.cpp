/*
 * Matches approval answers to the tool calls waiting for them. register_call stores the sending
 * half of a oneshot under the agent and tool-use id and returns the waiter; resolve takes that
 * entry out and sends the decision, while cancel takes it out and sends nothing. The map is
 * guarded by mutex_, and senders are used or dropped after its release, since either can wake a
 * waiter.
 */
#include "core/tools/approval_gate.h"

#include <functional>

namespace tavolen::core::tools {

std::size_t ApprovalGate::KeyHash::operator()(const Key& key) const {
  const std::size_t agent = std::hash<protocol::AgentId>{}(key.first);
  const std::size_t tool_use = std::hash<std::string>{}(key.second);
  return agent ^ (tool_use + 0x9e3779b97f4a7c15ULL + (agent << 6) + (agent >> 2));
}

ApprovalWaiter ApprovalGate::register_call(const protocol::AgentId& agent_id,
                                           std::string_view tool_use_id) {
  auto [sender, waiter] = runtime::oneshot<ApprovalDecision>(runtime::Executor());
  // Declared before the lock because locals are destroyed in reverse order, so the mutex is
  // released first.
  std::optional<runtime::OneshotSender<ApprovalDecision>> replaced;
  std::lock_guard lock(mutex_);
  auto& slot = waiting_[Key(agent_id, tool_use_id)];
  // The earlier waiter is woken (closed) once `replaced` goes, after the lock.
  replaced.emplace(std::move(slot));
  slot = std::move(sender);
  // The move is needed: a structured binding is not moved implicitly on return.
  return std::move(waiter);
}

bool ApprovalGate::resolve(const std::optional<protocol::AgentId>& agent_id,
                           std::string_view tool_use_id, ApprovalDecision decision) {
  std::optional<runtime::OneshotSender<ApprovalDecision>> sender;
  {
    std::lock_guard lock(mutex_);
    sender = take_match(agent_id, tool_use_id);
  }
  // Sent outside the lock: waking the waiter must never run under it.
  return sender && sender->send(std::move(decision));
}

// The caller must hold mutex_. A match is erased, so a second answer to the same call finds
// nothing and resolve returns false.
std::optional<runtime::OneshotSender<ApprovalDecision>> ApprovalGate::take_match(
    const std::optional<protocol::AgentId>& agent_id, std::string_view tool_use_id) {
  // end() stands for no match yet. Without an agent id, if two agents wait on "t1", the second hit
  // returns nothing and both entries stay.
  auto found = waiting_.end();
  if (agent_id) {
    found = waiting_.find(Key(*agent_id, tool_use_id));
  } else {
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      if (it->first.second != tool_use_id) continue;
      // Two agents wait on the same tool-use id: the answer is ambiguous.
      if (found != waiting_.end()) return std::nullopt;
      found = it;
    }
  }
  if (found == waiting_.end()) return std::nullopt;
  std::optional<runtime::OneshotSender<ApprovalDecision>> sender(std::move(found->second));
  waiting_.erase(found);
  return sender;
}

void ApprovalGate::cancel(const protocol::AgentId& agent_id, std::string_view tool_use_id) {
  // Outlives the lock, as in register_call, so the waiter is closed after the unlock.
  std::optional<runtime::OneshotSender<ApprovalDecision>> withdrawn;
  std::lock_guard lock(mutex_);
  auto found = waiting_.find(Key(agent_id, tool_use_id));
  if (found == waiting_.end()) return;
  withdrawn.emplace(std::move(found->second));
  waiting_.erase(found);
}

std::size_t ApprovalGate::pending() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

}  // namespace tavolen::core::tools
