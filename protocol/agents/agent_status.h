#pragma once

#include <string_view>

#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// An agent's state; written "running", "done", "failed" and "canceled" on
// the wire and in the database (completed is "done").
enum class AgentStatus { kRunning, kCompleted, kFailed, kCanceled };

std::string_view agent_status_name(AgentStatus status);
bool from_json(const jsonrpc::Value& value, AgentStatus& out, jsonrpc::Path path);
jsonrpc::Value to_json(AgentStatus status);

}  // namespace tavolen::protocol
