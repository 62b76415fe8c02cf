#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/agents/agent_status.h"
#include "protocol/ids.h"

namespace tavolen::core::sub_agents {

// The one-line Markdown notice posted into the parent conversation when a
// sub-agent ends: its task, outcome, run time and a link that opens the
// sub-agent's thread. None while the sub-agent is still running.
std::optional<std::string> work_card_notice(std::string_view task, protocol::AgentStatus status,
                                            std::optional<std::int64_t> started_at_ms,
                                            std::int64_t now_ms, const protocol::AgentId& agent_id,
                                            const protocol::ThreadId& thread_id);

// Percent-encodes every byte of the text except ASCII letters, digits and
// ! ' * - . _ ~ (two uppercase hexadecimal digits per byte).
std::string encode_link_component(std::string_view text);

}  // namespace tavolen::core::sub_agents
