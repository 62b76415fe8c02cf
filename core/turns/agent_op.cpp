/*
 * Names mailbox operations for diagnostics and builds the messages that agents send each other.
 */
#include "core/turns/agent_op.h"

#include "acp/endpoint_id.h"
#include "runtime/ulid.h"

namespace tavolen::core::turns {

std::string_view agent_op_name(const AgentOp& op) {
  // Looked up by the variant's index, so the names must keep the order of the alternatives in
  // `AgentOp`: a Dispatch has index 2 and reads the third name. A new alternative needs its name
  // at the same position.
  static constexpr std::string_view kNames[] = {"UserMessage", "AgentMessage", "Dispatch",
                                                "Interrupt"};
  return kNames[op.index()];
}

std::expected<agent_op::AgentMessage, base::Error> new_agent_message(const protocol::AgentId& from,
                                                                     std::uint32_t kind,
                                                                     std::string body) {
  // The sender is checked first, so a refused one uses up no ULID.
  auto endpoint = acp::EndpointId::make(from.str());
  if (!endpoint) return std::unexpected(std::move(endpoint).error());
  agent_op::AgentMessage message;
  message.from = endpoint->str();
  message.body = std::move(body);
  message.id = runtime::new_ulid().text();
  message.kind = kind;
  return message;
}

}  // namespace tavolen::core::turns
