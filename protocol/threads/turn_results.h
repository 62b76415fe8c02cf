#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// The results of the turn methods, written with members in byte order of
// their names; absent optional members are left out.

// How "turn/send" picked the turn's thread.
struct TurnRouting {
  std::string kind;
  std::optional<std::int64_t> gap_ms;
  std::vector<std::string> evidence;
};

struct TurnSendResponse {
  std::string turn_id;
  std::string thread_id;
  TurnRouting routing;
};

// Whether the user's decision reached a tool call still waiting for it.
struct TurnApproveResponse {
  bool delivered = false;
};

struct TurnRerouteResponse {
  std::optional<std::string> thread_id;
};

jsonrpc::Value to_json(const TurnRouting& routing);
jsonrpc::Value to_json(const TurnSendResponse& response);
jsonrpc::Value to_json(const TurnApproveResponse& response);
jsonrpc::Value to_json(const TurnRerouteResponse& response);

}  // namespace tavolen::protocol
