#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "jsonrpc/record_reader.h"
#include "protocol/agents/agent_status.h"
#include "protocol/agents/agent_visibility.h"
#include "protocol/resources/ownership_records.h"
#include "protocol/threads/stream_results.h"

namespace tavolen::protocol {

// The params of the notifications the core sends about agents, the
// activity stream, MCP elicitations and resource ownership ("resource/
// ownership" carries a ResourceOwnershipSnapshot). Written like the result
// records: members in byte order, absent optional members left out, never null.

// One change in the agent tree, tagged by "kind".
struct AgentSpawned {
  std::string agent_id;
  std::optional<std::string> parent;
  AgentVisibility visibility = AgentVisibility::kVisible;
  std::string label;
  std::string thread_id;
  std::optional<std::string> spawned_by_tool_use_id;
  std::int64_t created_at = 0;
};
struct AgentStatusChanged {
  std::string agent_id;
  AgentStatus status = AgentStatus::kRunning;
  std::optional<std::string> detail;
};
struct AgentCurrentToolChanged {
  std::string agent_id;
  std::optional<std::string> tool;  // none: the agent runs no tool
};
struct AgentAwaiting {
  std::string agent_id;
  std::vector<std::string> waiting_for;
};
struct AgentRetired {
  std::string agent_id;
};
struct AgentToolStarted {
  std::string agent_id;
  std::string tool_use_id;
  std::string name;
  jsonrpc::Value input;
};
struct AgentToolFinished {
  std::string agent_id;
  std::string tool_use_id;
  std::string name;
  std::string content;
  bool is_error = false;
};
struct AgentMessagePosted {
  std::string agent_id;
  std::string to;
  std::string body;
  std::string message_id;
};
using AgentEvent =
    std::variant<AgentSpawned, AgentStatusChanged, AgentCurrentToolChanged, AgentAwaiting,
                 AgentRetired, AgentToolStarted, AgentToolFinished, AgentMessagePosted>;

// "agent/event"
struct AgentEventParams {
  AgentEvent event;
};

// "stream/entry"
struct StreamEntryParams {
  StreamEntry entry;
};

// "mcpElicitation/requested": an MCP server asks the user for input;
// `server` names which one (a client may ignore it).
struct ElicitationRequestedParams {
  std::string id;
  std::string message;
  jsonrpc::Value schema;
  std::string server;
};

jsonrpc::Value to_json(const AgentEvent& event);
jsonrpc::Value to_json(const AgentEventParams& params);
jsonrpc::Value to_json(const StreamEntryParams& params);
jsonrpc::Value to_json(const ElicitationRequestedParams& params);

}  // namespace tavolen::protocol
