/*
 * Builds a model response as event-stream text and, beside it, the list of stream items that a
 * parser should produce from that text. The two small builders make single events, which
 * recorded_turn joins with others into one whole response of four content blocks, indexed 0 to 3.
 * recorded_turn_items is the expected result for exactly that response, so a change to a fragment,
 * a count or the order in one must be matched in the other.
 */
#pragma once

// Anthropic event-stream text and the items it maps to, shared by the tests.

#include <string>
#include <vector>

#include "core/model_client/model_event.h"
#include "testing/fake_provider_server.h"

namespace tavolen::core::model_client {

inline std::string text_delta(int index, std::string text) {
  // The nested braces become JSON objects because nlohmann::json reads a list as an object when
  // each element is a pair starting with a string. The index must be that of the text block the
  // delta extends.
  return testing::sse_event("content_block_delta",
                            {{"type", "content_block_delta"},
                             {"index", index},
                             {"delta", {{"type", "text_delta"}, {"text", std::move(text)}}}});
}

inline std::string message_stop() {
  return testing::sse_event("message_stop", {{"type", "message_stop"}});
}

// A response with a thinking block, text, a redacted block and a tool call.
inline std::string recorded_turn() {
  // Token counts arrive in two places: message_start gives 12 input, 1 output, 30 cache creation
  // and 400 cache read, and message_delta later gives 87 output. The later output count replaces
  // the first, so the expected total is 87 and not 88. The tool input is cut so that neither piece
  // parses as JSON alone; only the two joined, {"path": "notes.md"}, do.
  return testing::sse_event("message_start", {{"type", "message_start"},
                                              {"message",
                                               {{"id", "msg_1"},
                                                {"usage",
                                                 {{"input_tokens", 12},
                                                  {"output_tokens", 1},
                                                  {"cache_creation_input_tokens", 30},
                                                  {"cache_read_input_tokens", 400}}}}}}) +
         testing::sse_event("ping", {{"type", "ping"}}) +
         testing::sse_event(
             "content_block_start",
             {{"index", 0}, {"content_block", {{"type", "thinking"}, {"thinking", ""}}}}) +
         testing::sse_event(
             "content_block_delta",
             {{"index", 0}, {"delta", {{"type", "thinking_delta"}, {"thinking", "Let me "}}}}) +
         testing::sse_event(
             "content_block_delta",
             {{"index", 0}, {"delta", {{"type", "thinking_delta"}, {"thinking", "look."}}}}) +
         testing::sse_event(
             "content_block_delta",
             {{"index", 0}, {"delta", {{"type", "signature_delta"}, {"signature", "c2ln"}}}}) +
         testing::sse_event("content_block_stop", {{"index", 0}}) +
         testing::sse_event("content_block_start",
                            {{"index", 1}, {"content_block", {{"type", "text"}, {"text", ""}}}}) +
         text_delta(1, "Caf\u00e9 ") + text_delta(1, "ready.") +
         testing::sse_event("content_block_stop", {{"index", 1}}) +
         testing::sse_event(
             "content_block_start",
             {{"index", 2}, {"content_block", {{"type", "redacted_thinking"}, {"data", "EnCr"}}}}) +
         testing::sse_event("content_block_stop", {{"index", 2}}) +
         testing::sse_event("content_block_start", {{"index", 3},
                                                    {"content_block",
                                                     {{"type", "tool_use"},
                                                      {"id", "toolu_1"},
                                                      {"name", "read_file"},
                                                      {"input", nlohmann::json::object()}}}}) +
         testing::sse_event(
             "content_block_delta",
             {{"index", 3},
              {"delta", {{"type", "input_json_delta"}, {"partial_json", "{\"path\": "}}}}) +
         testing::sse_event(
             "content_block_delta",
             {{"index", 3},
              {"delta", {{"type", "input_json_delta"}, {"partial_json", "\"notes.md\"}"}}}}) +
         testing::sse_event("content_block_stop", {{"index", 3}}) +
         testing::sse_event("message_delta", {{"delta", {{"stop_reason", "tool_use"}}},
                                              {"usage", {{"output_tokens", 87}}}}) +
         message_stop();
}

// Deltas stay separate items, while a finished thinking block or tool call adds one more item with
// the pieces joined: "Let me " and "look." give "Let me look.". The ping has no item, the
// signature appears only inside ThinkingDone, and the text block ends without an item of its own.
inline std::vector<ModelStreamItem> recorded_turn_items() {
  // Order matters, since a vector compares element by element. The counts in Usage are positional:
  // input, output, cache creation, cache read.
  return {event::ThinkingDelta{"Let me "},
          event::ThinkingDelta{"look."},
          event::ThinkingDone{"Let me look.", "c2ln"},
          event::TextDelta{"Caf\u00e9 "},
          event::TextDelta{"ready."},
          event::RedactedThinking{"EnCr"},
          event::ToolUseStart{"toolu_1", "read_file"},
          event::ToolInputDelta{"{\"path\": "},
          event::ToolInputDelta{"\"notes.md\"}"},
          event::ToolUseDone{"toolu_1", "read_file", {{"path", "notes.md"}}},
          event::Usage{{12, 87, 30, 400}},
          event::Stop{StopReason::from_wire("tool_use")}};
}

}  // namespace tavolen::core::model_client
