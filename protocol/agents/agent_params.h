#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "jsonrpc/record_reader.h"
#include "protocol/agents/agent_visibility.h"
#include "protocol/ids.h"

namespace tavolen::protocol {

// Params of "agent/spawn". Members that are none are left out of the spawn.
struct AgentSpawnParams {
  std::string task;
  std::optional<std::string> label;
  std::optional<AgentVisibility> visibility;
  std::optional<std::string> model;
  std::optional<std::string> think;
  std::optional<std::uint64_t> token_cap;
  std::optional<std::string> scope;
  std::optional<std::string> flavor;
  friend bool operator==(const AgentSpawnParams&, const AgentSpawnParams&) = default;
};

// Params of "agent/cancel": the named agent alone when `this_only`, else it
// and every agent below it.
struct AgentCancelParams {
  AgentId agent_id;
  bool this_only = false;
  friend bool operator==(const AgentCancelParams&, const AgentCancelParams&) = default;
};

// Params of "agent/redirect".
struct AgentRedirectParams {
  AgentId agent_id;
  std::string task;
  friend bool operator==(const AgentRedirectParams&, const AgentRedirectParams&) = default;
};

// Params of "agent/result".
struct AgentResultParams {
  AgentId agent_id;
  friend bool operator==(const AgentResultParams&, const AgentResultParams&) = default;
};

// Params of "agent/message": a message between two agents' mailboxes.
struct AgentMessageParams {
  std::string from;
  std::string to;
  std::string body;
  friend bool operator==(const AgentMessageParams&, const AgentMessageParams&) = default;
};

// Params of "agent/list"; absent params read as {}.
struct AgentListParams {
  // Absent params list or start with every default.
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::optional<AgentId> root;
  bool visible_only = false;
  friend bool operator==(const AgentListParams&, const AgentListParams&) = default;
};

bool from_json(const jsonrpc::Value& value, AgentSpawnParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, AgentCancelParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, AgentRedirectParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, AgentResultParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, AgentMessageParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, AgentListParams& out, jsonrpc::Path path);

}  // namespace tavolen::protocol
