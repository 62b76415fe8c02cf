#pragma once

#include <optional>
#include <string>
#include <variant>

#include "runtime/cancellation_token.h"

namespace tavolen::core::turns {

// What a chat-root actor's mailbox carries.
namespace agent_op {
// A message the user sent with "turn/send".
struct UserMessage {
  std::string text;
  std::string turn_id;
  std::optional<std::string> space_slug;
  std::optional<std::string> task_goal_path;  // the task file whose goals are being edited
  runtime::CancellationToken token;
};
// A message another agent addressed to this one.
struct AgentMessage {
  std::string from;
  std::string body;
};
}  // namespace agent_op

using AgentOp = std::variant<agent_op::UserMessage, agent_op::AgentMessage>;

}  // namespace tavolen::core::turns
