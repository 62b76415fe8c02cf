#pragma once

// Provider answers and turn-event reading shared by the host's turn tests
// and benchmark.

#include <chrono>
#include <string>
#include <vector>

#include "jsonrpc/record_reader.h"
#include "testing/anthropic_answers.h"
#include "testing/fake_provider_server.h"
#include "tools/core_host/host_session.h"

namespace tavolen::tools {

inline bool is_turn_event(const jsonrpc::Value& frame) {
  return frame.value("method", "") == "turn/event";
}

// Every turn ends with "completed" or "canceled"; an "error" comes before
// the end, never instead of it.
inline bool ends_turn(const jsonrpc::Value& frame, const std::string& turn_id) {
  if (!is_turn_event(frame) || frame["params"]["turnId"] != turn_id) return false;
  const auto kind = frame["params"]["event"]["kind"].get<std::string>();
  return kind == "completed" || kind == "canceled";
}

// The events of one turn among the frames, in order.
inline std::vector<jsonrpc::Value> events_of(const std::vector<jsonrpc::Value>& frames,
                                             const std::string& turn_id) {
  std::vector<jsonrpc::Value> events;
  for (const auto& frame : frames) {
    if (is_turn_event(frame) && frame["params"]["turnId"] == turn_id) {
      events.push_back(frame["params"]["event"]);
    }
  }
  return events;
}

}  // namespace tavolen::tools
