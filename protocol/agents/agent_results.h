#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jsonrpc/record_reader.h"
#include "protocol/agents/agent_status.h"
#include "protocol/agents/agent_visibility.h"

namespace tavolen::protocol {

// The results of the agent methods ("agent/*", and "tasks/list", which lists
// agents), written with members in byte order; absent optional members are
// left out.

struct AgentSpawnResponse {
  std::string agent_id;
  std::string thread_id;
  AgentStatus status = AgentStatus::kRunning;
  std::optional<std::string> summary;
};

// How many agents a cancel request stopped.
struct AgentCancelResponse {
  std::uint32_t canceled = 0;
};

struct AgentResultResponse {
  std::string agent_id;
  AgentStatus status = AgentStatus::kRunning;
  std::string summary;
  std::optional<std::string> detail;
};

struct AgentInfo {
  std::string agent_id;
  std::optional<std::string> parent;
  AgentVisibility visibility = AgentVisibility::kVisible;
  AgentStatus status = AgentStatus::kRunning;
  std::string label;
  std::string thread_id;
  std::optional<std::string> current_tool;
  std::uint32_t owned_resource_count = 0;
  std::int64_t created_at = 0;
};

// The result of "tasks/list" (with its total) and of "agent/list" (without).
struct AgentListResponse {
  std::vector<AgentInfo> agents;
  std::optional<std::uint32_t> total;
};

jsonrpc::Value to_json(const AgentSpawnResponse& response);
jsonrpc::Value to_json(const AgentCancelResponse& response);
jsonrpc::Value to_json(const AgentResultResponse& response);
jsonrpc::Value to_json(const AgentInfo& info);
jsonrpc::Value to_json(const AgentListResponse& response);

}  // namespace tavolen::protocol
