#include "core/task_loop/agent_activity.h"

#include "jsonrpc/json_writer.h"

namespace tavolen::core::task_loop {

std::string truncate_for_event(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t cut = limit;
  // Back up over continuation bytes so a character is never split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "\n…[truncated]";
}

nlohmann::json tool_event_input(const nlohmann::json& input) {
  const std::string text = jsonrpc::write_json(input);
  if (text.size() <= kToolEventTextLimit) return input;
  return truncate_for_event(text);
}

}  // namespace tavolen::core::task_loop
