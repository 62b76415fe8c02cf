#pragma once

#include <optional>
#include <string>

#include "jsonrpc/record_reader.h"
#include "protocol/ids.h"

namespace tavolen::protocol {

// Params of "turn/send". `fresh` has three distinct values: true, false, none.
struct TurnSendParams {
  std::string text;
  std::optional<ThreadId> thread_id;
  std::optional<bool> fresh;
  friend bool operator==(const TurnSendParams&, const TurnSendParams&) = default;
};

// Params of "turn/cancel".
struct TurnCancelParams {
  TurnId turn_id;
  friend bool operator==(const TurnCancelParams&, const TurnCancelParams&) = default;
};

// Params of "turn/reroute".
struct TurnRerouteParams {
  TurnId turn_id;
  friend bool operator==(const TurnRerouteParams&, const TurnRerouteParams&) = default;
};

// Params of "turn/approve": the user's decision on a tool call that waits
// for approval in an interactive turn.
struct TurnApproveParams {
  std::string tool_use_id;
  bool approve = false;
  std::optional<std::string> reason;
  std::optional<AgentId> agent_id;
  std::optional<jsonrpc::Value> edited_input;  // replacement arguments, any JSON
  friend bool operator==(const TurnApproveParams&, const TurnApproveParams&) = default;
};

bool from_json(const jsonrpc::Value& value, TurnSendParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, TurnCancelParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, TurnRerouteParams& out, jsonrpc::Path path);
bool from_json(const jsonrpc::Value& value, TurnApproveParams& out, jsonrpc::Path path);

}  // namespace tavolen::protocol
