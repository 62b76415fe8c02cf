/*
 * Builds complete event streams out of `sse_event` strings, in the order a client expects: message
 * start, block start, deltas, block stop, message delta, message stop. The server writes each
 * element as a chunk of its own, so a delay falls between two events and not inside one.
 * `text_response` wraps the text stream in a `ScriptedResponse`, while the tool call comes back as
 * bare chunks that a caller can pass to `ScriptedResponse::event_stream`.
 */
#pragma once

// Anthropic answers as the fake provider server plays them back: a streamed
// text answer and a streamed tool call.

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testing/fake_provider_server.h"

namespace tavolen::testing {

// An Anthropic event stream answering with the given text deltas, one SSE
// event per chunk.
inline std::vector<std::string> anthropic_text_answer(const std::vector<std::string>& deltas) {
  std::vector<std::string> chunks{
      sse_event(
          "message_start",
          {{"type", "message_start"},
           {"message", {{"id", "msg_1"}, {"usage", {{"input_tokens", 5}, {"output_tokens", 1}}}}}}),
      sse_event("content_block_start", {{"type", "content_block_start"},
                                        {"index", 0},
                                        {"content_block", {{"type", "text"}, {"text", ""}}}})};
  // Two deltas make seven events in all; with none, the text block opens and closes empty.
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
                                                    const nlohmann::json& input) {
  // The start event carries an empty input and the delta carries the whole of `input` as
  // serialized text, so the client has to parse a string to get the arguments. `json::object()` is
  // spelled out because bare braces would become null.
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
                                          {"input", nlohmann::json::object()}}}}),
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

// The gap precedes every event, the first included: two deltas with a gap of 50 ms make seven
// waits, about 350 ms from the response head to the last event.
inline ScriptedResponse text_response(const std::vector<std::string>& deltas,
                                      std::chrono::milliseconds gap = {}) {
  return ScriptedResponse::event_stream(anthropic_text_answer(deltas), gap);
}

}  // namespace tavolen::testing
