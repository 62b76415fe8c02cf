/*
 * Converts an agent's visibility to and from its wire name, with one name table serving both
 * directions.
 */
#include "protocol/agents/agent_visibility.h"

#include <array>
#include <string>

namespace tavolen::protocol {
namespace {

// Each name must stand at the same position as its variant below, since reading pairs the two
// arrays.
constexpr std::array<std::string_view, 2> kVisibilityNames{"visible", "hidden"};
constexpr std::array<AgentVisibility, 2> kVisibilityVariants{AgentVisibility::kVisible,
                                                             AgentVisibility::kHidden};

}  // namespace

std::string_view agent_visibility_name(AgentVisibility visibility) {
  // Picks the name by comparison, so a value other than kHidden is written as "visible".
  return visibility == AgentVisibility::kHidden ? kVisibilityNames[1] : kVisibilityNames[0];
}

bool from_json(const jsonrpc::Value& value, AgentVisibility& out, jsonrpc::Path path) {
  return jsonrpc::read_enum(value, out, path, kVisibilityNames, kVisibilityVariants);
}

jsonrpc::Value to_json(AgentVisibility visibility) {
  return jsonrpc::Value(std::string(agent_visibility_name(visibility)));
}

}  // namespace tavolen::protocol
