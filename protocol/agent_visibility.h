#pragma once

#include <string_view>

#include "protocol/record_reader.h"

namespace tavolen::protocol {

// Whether an agent is shown in the interface; "visible" and "hidden" on the
// wire.
enum class AgentVisibility { kVisible, kHidden };

std::string_view agent_visibility_name(AgentVisibility visibility);
bool from_json(const Value& value, AgentVisibility& out, Path path);
Value to_json(AgentVisibility visibility);

}  // namespace tavolen::protocol
