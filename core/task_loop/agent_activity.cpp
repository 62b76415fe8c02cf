/*
 * Keeps agent events small by cutting long text and long tool input to a byte limit.
 */
#include "core/task_loop/agent_activity.h"

#include "base/truncate_chars.h"
#include "jsonrpc/json_writer.h"

namespace tavolen::core::task_loop {

std::string truncate_for_event(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // The marker is added on top of the limit, so the result can be longer than it.
  return std::string(base::first_bytes(text, limit)) + "\n…[truncated]";
}

nlohmann::json tool_event_input(const nlohmann::json& input) {
  const std::string text = jsonrpc::write_json(input);
  if (text.size() <= kToolEventTextLimit) return input;
  return truncate_for_event(text);
}

}  // namespace tavolen::core::task_loop
