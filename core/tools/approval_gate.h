#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

#include "protocol/ids.h"
#include "runtime/oneshot.h"

namespace tavolen::core::tools {

// The user's answer to a tool call that waits for approval.
namespace approval {
struct Approve {
  std::optional<nlohmann::json> edited_input;  // absent: run with the model's input
  friend bool operator==(const Approve&, const Approve&) = default;
};
struct Decline {
  std::string reason;
  friend bool operator==(const Decline&, const Decline&) = default;
};
}  // namespace approval
using ApprovalDecision = std::variant<approval::Approve, approval::Decline>;

// Where a waiting tool call receives its decision: one decision, or nullopt
// when the registration was cancelled, replaced or dropped.
using ApprovalWaiter = runtime::OneshotReceiver<ApprovalDecision>;

// The in-memory meeting point between a turn whose tool call waits for the
// user and the request that carries the answer. Entries are keyed by
// (agent id, tool-use id); nothing is stored, so a restart forgets them.
//
// One gate per core, shared by reference. Each operation holds the lock for
// its whole body and never waits: sending on a one-shot does not block.
class ApprovalGate {
 public:
  ApprovalGate() = default;
  ApprovalGate(const ApprovalGate&) = delete;
  ApprovalGate& operator=(const ApprovalGate&) = delete;

  // Registers a waiting call. A registration under the same key is replaced,
  // and its waiter sees a closed channel.
  ApprovalWaiter register_call(const protocol::AgentId& agent_id, std::string_view tool_use_id);

  // Delivers the decision to the waiting call and ends its registration.
  // Without an agent id the tool-use id must match exactly one waiting call;
  // when it matches none or several, nothing changes. True only when the
  // waiter received the decision; an answer to a call that no longer waits
  // (already answered, cancelled, never registered) is dropped with false.
  bool resolve(const std::optional<protocol::AgentId>& agent_id, std::string_view tool_use_id,
               ApprovalDecision decision);

  // Withdraws a registration; its waiter sees a closed channel. An unknown
  // key has no effect.
  void cancel(const protocol::AgentId& agent_id, std::string_view tool_use_id);

  // How many calls wait.
  std::size_t pending() const;

 private:
  using Key = std::pair<protocol::AgentId, std::string>;  // (agent id, tool-use id)
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };

  // Removes and returns the sending end of the one matching entry (locked).
  std::optional<runtime::OneshotSender<ApprovalDecision>> take_match(
      const std::optional<protocol::AgentId>& agent_id, std::string_view tool_use_id);

  mutable std::mutex mutex_;
  std::unordered_map<Key, runtime::OneshotSender<ApprovalDecision>, KeyHash> waiting_;
};

}  // namespace tavolen::core::tools
