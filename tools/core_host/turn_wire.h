#pragma once

// Provider answers and turn-event reading shared by the host's turn tests
// and benchmark.

#include <chrono>
#include <string>
#include <vector>

#include "jsonrpc/record_reader.h"
#include "testing/fake_provider_server.h"
#include "tools/core_host/host_session.h"

namespace tavolen::tools {

// An Anthropic event stream answering with the given text deltas, one SSE
// event per chunk.
inline std::vector<std::string> anthropic_text_answer(const std::vector<std::string>& deltas) {
  using testing::sse_event;
  std::vector<std::string> chunks{
      sse_event(
          "message_start",
          {{"type", "message_start"},
           {"message", {{"id", "msg_1"}, {"usage", {{"input_tokens", 5}, {"output_tokens", 1}}}}}}),
      sse_event("content_block_start", {{"type", "content_block_start"},
                                        {"index", 0},
                                        {"content_block", {{"type", "text"}, {"text", ""}}}})};
  for (const auto& delta : deltas) {
    chunks.push_back(
        sse_event("content_block_delta", {{"type", "content_block_delta"},
                                          {"index", 0},
                                          {"delta", {{"type", "text_delta"}, {"text", delta}}}}));
  }
  chunks.push_back(sse_event("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}}));
  chunks.push_back(sse_event("message_delta", {{"type", "message_delta"},
                                               {"delta", {{"stop_reason", "end_turn"}}},
                                               {"usage", {{"output_tokens", 7}}}}));
  chunks.push_back(sse_event("message_stop", {{"type", "message_stop"}}));
  return chunks;
}

// An Anthropic event stream in which the model calls one tool.
inline std::vector<std::string> anthropic_tool_call(const std::string& id, const std::string& name,
                                                    const jsonrpc::Value& input) {
  using testing::sse_event;
  return {
      sse_event(
          "message_start",
          {{"type", "message_start"},
           {"message", {{"id", "msg_t"}, {"usage", {{"input_tokens", 5}, {"output_tokens", 1}}}}}}),
      sse_event("content_block_start", {{"type", "content_block_start"},
                                        {"index", 0},
                                        {"content_block",
                                         {{"type", "tool_use"},
                                          {"id", id},
                                          {"name", name},
                                          {"input", jsonrpc::Value::object()}}}}),
      sse_event("content_block_delta",
                {{"type", "content_block_delta"},
                 {"index", 0},
                 {"delta", {{"type", "input_json_delta"}, {"partial_json", input.dump()}}}}),
      sse_event("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}}),
      sse_event("message_delta", {{"type", "message_delta"},
                                  {"delta", {{"stop_reason", "tool_use"}}},
                                  {"usage", {{"output_tokens", 9}}}}),
      sse_event("message_stop", {{"type", "message_stop"}}),
  };
}

inline testing::ScriptedResponse text_response(const std::vector<std::string>& deltas,
                                               std::chrono::milliseconds gap = {}) {
  return testing::ScriptedResponse::event_stream(anthropic_text_answer(deltas), gap);
}

inline bool is_turn_event(const jsonrpc::Value& frame) {
  return frame.value("method", "") == "turn/event";
}

inline bool ends_turn(const jsonrpc::Value& frame, const std::string& turn_id) {
  if (!is_turn_event(frame) || frame["params"]["turnId"] != turn_id) return false;
  const auto kind = frame["params"]["event"]["kind"].get<std::string>();
  return kind == "completed" || kind == "canceled" || kind == "error";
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
