#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "protocol/ids.h"
#include "runtime/cancellation_token.h"

namespace tavolen::core::turns {

// What an agent actor's mailbox carries: chat roots and sub-agents alike.
namespace agent_op {
// A message the user sent with "turn/send".
struct UserMessage {
  std::string text;
  std::string turn_id;
  std::optional<std::string> space_slug;
  std::optional<std::string> task_goal_path;  // the task file whose goals are being edited
  runtime::CancellationToken token;
};
// A record a message may carry beside its body: two texts and an optional
// third. What they mean is up to the message's reader; nothing that builds a
// message sets one yet.
struct AttachedRecord {
  std::string first;
  std::string second;
  std::optional<std::string> third{};
  friend bool operator==(const AttachedRecord&, const AttachedRecord&) = default;
};
// A message another agent addressed to this one. Kind codes: 1 a finished
// sub-agent's report, 2 a failed or canceled sub-agent's report, 5 a message from
// another agent or from the user (redirects).
struct AgentMessage {
  std::string from;  // a valid mailbox endpoint id
  std::string body;
  std::string id{};  // a ULID
  std::optional<std::uint32_t> kind{};
  std::optional<std::string> to{};        // set by whoever routes it
  std::optional<std::string> reply_to{};  // a message id
  std::optional<AttachedRecord> attached_record{};
  std::map<std::string, nlohmann::json> metadata{};
};
// A text for the agent to work on; a sub-agent's first input.
struct Dispatch {
  std::string text;
};
// Interrupts the actor.
struct Interrupt {};
}  // namespace agent_op

using AgentOp = std::variant<agent_op::UserMessage, agent_op::AgentMessage, agent_op::Dispatch,
                             agent_op::Interrupt>;

// How an operation is named in diagnostics: "UserMessage", "AgentMessage",
// "Dispatch" or "Interrupt".
std::string_view agent_op_name(const AgentOp& op);

// A message from `from` with a fresh ULID as its id and nothing else set;
// the invalid-endpoint-id error when `from` is not a valid endpoint id.
std::expected<agent_op::AgentMessage, base::Error> new_agent_message(const protocol::AgentId& from,
                                                                     std::uint32_t kind,
                                                                     std::string body);

}  // namespace tavolen::core::turns
