/*
 * Converts an agent's status to and from its wire name using two parallel arrays.
 */
#include "protocol/agents/agent_status.h"

#include <array>
#include <string>

namespace tavolen::protocol {
namespace {

// Entry i here, entry i of the variants and the enumerator with value i must belong together:
// kCompleted is 1, so it is written "done". A new status needs its place in all three.
constexpr std::array<std::string_view, 4> kStatusNames{"running", "done", "failed", "canceled"};
constexpr std::array<AgentStatus, 4> kStatusVariants{AgentStatus::kRunning, AgentStatus::kCompleted,
                                                     AgentStatus::kFailed, AgentStatus::kCanceled};

}  // namespace

std::string_view agent_status_name(AgentStatus status) {
  return kStatusNames[static_cast<std::size_t>(status)];
}

bool from_json(const jsonrpc::Value& value, AgentStatus& out, jsonrpc::Path path) {
  return jsonrpc::read_enum(value, out, path, kStatusNames, kStatusVariants);
}

jsonrpc::Value to_json(AgentStatus status) {
  return jsonrpc::Value(std::string(agent_status_name(status)));
}

}  // namespace tavolen::protocol
