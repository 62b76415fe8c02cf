#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/ids.h"

namespace tavolen::core::task_loop {

// Where a turn reports which tool its agent runs, for the agent tree. The
// agent registry implements it; a turn without one reports nothing. Each
// call is one update under the registry's own lock.
class AgentActivity {
 public:
  virtual ~AgentActivity() = default;
  // The tool the agent runs now, or none once it finished.
  virtual void set_current_tool(const protocol::AgentId& agent_id,
                                std::optional<std::string_view> tool_name) = 0;
  // The agent events toolStarted and toolFinished on the registry's channel.
  virtual void emit_tool_started(const protocol::AgentId& agent_id, std::string_view tool_use_id,
                                 std::string_view tool_name, const nlohmann::json& input) = 0;
  virtual void emit_tool_finished(const protocol::AgentId& agent_id, std::string_view tool_use_id,
                                  std::string_view tool_name, std::string_view output,
                                  bool is_error) = 0;
};

// How much of a shell call's input or output the agent events carry.
inline constexpr std::size_t kToolEventTextLimit = 16384;

// The text cut to at most `limit` bytes at a character boundary, followed by
// "\n…[truncated]"; unchanged when it fits.
std::string truncate_for_event(std::string_view text, std::size_t limit = kToolEventTextLimit);

// A shell call's input as the toolStarted event carries it: the input
// itself, or the truncated text of its compact JSON when that is too long.
nlohmann::json tool_event_input(const nlohmann::json& input);

}  // namespace tavolen::core::task_loop
