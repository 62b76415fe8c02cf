#pragma once

#include <string_view>

#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// Whether an agent is shown in the interface; "visible" and "hidden" on the
// wire.
enum class AgentVisibility { kVisible, kHidden };

std::string_view agent_visibility_name(AgentVisibility visibility);
bool from_json(const jsonrpc::Value& value, AgentVisibility& out, jsonrpc::Path path);
jsonrpc::Value to_json(AgentVisibility visibility);

}  // namespace tavolen::protocol
