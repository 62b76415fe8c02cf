/*
 * Builds the text of streamed provider answers from JSON values, with no shared state. Each
 * builder fills an object and passes it to openai_event or gemini_chunk, which add the stream
 * framing. The recorded turns join such events into a whole answer in stream order, so ids and
 * indexes in later events refer to items opened earlier. The error bodies skip the framing and are
 * plain JSON documents.
 */
#include "testing/provider_wire.h"

namespace tavolen::testing {

using nlohmann::json;

// The data must be a JSON object, as value() throws on other kinds; without a "type" the event
// name is empty. dump() escapes line breaks inside strings, so the payload stays on one data line
// and cannot end the event early.
std::string openai_event(const json& data) {
  return "event: " + data.value("type", std::string()) + "\ndata: " + data.dump() + "\n\n";
}

std::string openai_text_delta(std::string_view text) {
  // The ids are fixed: they name the message that openai_recorded_turn opens as msg_1 at output
  // index 1.
  return openai_event({{"type", "response.output_text.delta"},
                       {"item_id", "msg_1"},
                       {"output_index", 1},
                       {"content_index", 0},
                       {"delta", text}});
}

std::string openai_completed(std::uint64_t input_tokens, std::uint64_t output_tokens,
                             std::uint64_t cached_tokens) {
  // Cached tokens are part of the input and are not added to the total: 1200 in, 87 out and 1000
  // cached give 1287.
  return openai_event({{"type", "response.completed"},
                       {"response",
                        {{"id", "resp_1"},
                         {"status", "completed"},
                         {"usage",
                          {{"input_tokens", input_tokens},
                           {"input_tokens_details", {{"cached_tokens", cached_tokens}}},
                           {"output_tokens", output_tokens},
                           {"output_tokens_details", {{"reasoning_tokens", 0}}},
                           {"total_tokens", input_tokens + output_tokens}}}}}});
}

std::string openai_recorded_turn() {
  std::string s = openai_event(
      {{"type", "response.created"}, {"response", {{"id", "resp_1"}, {"status", "in_progress"}}}});
  s += openai_event({{"type", "response.in_progress"},
                     {"response", {{"id", "resp_1"}, {"status", "in_progress"}}}});
  s +=
      openai_event({{"type", "response.output_item.added"},
                    {"output_index", 0},
                    {"item", {{"id", "rs_1"}, {"type", "reasoning"}, {"summary", json::array()}}}});
  // The pieces form one summary, so a reader has to append deltas rather than replace the text.
  for (const char* piece : {"Checking the ", "caf\u00e9 notes."}) {
    s += openai_event({{"type", "response.reasoning_summary_text.delta"},
                       {"item_id", "rs_1"},
                       {"summary_index", 0},
                       {"delta", piece}});
  }
  s += openai_event({{"type", "response.output_item.added"},
                     {"output_index", 1},
                     {"item", {{"id", "msg_1"}, {"type", "message"}, {"role", "assistant"}}}});
  s += openai_text_delta("\u65e5\u672c ");
  s += openai_text_delta("ready \U0001F600.");
  // This text is "x" rather than the joined deltas, so a reader that took its text from the done
  // event would give a visibly different answer.
  s += openai_event({{"type", "response.output_text.done"}, {"item_id", "msg_1"}, {"text", "x"}});
  s += openai_event({{"type", "response.output_item.added"},
                     {"output_index", 2},
                     {"item",
                      {{"id", "fc_1"},
                       {"type", "function_call"},
                       {"call_id", "call_1"},
                       {"name", "read_file"},
                       {"arguments", ""}}}});
  // The arguments are cut inside the JSON: the first and last pieces do not parse alone, and the
  // three joined equal the arguments of the done event below.
  for (const char* piece : {"{\"path\": ", "\"notes/\u00e9t\u00e9.md\"", "}"}) {
    s += openai_event({{"type", "response.function_call_arguments.delta"},
                       {"item_id", "fc_1"},
                       {"output_index", 2},
                       {"delta", piece}});
  }
  s += openai_event({{"type", "response.function_call_arguments.done"},
                     {"item_id", "fc_1"},
                     {"output_index", 2},
                     {"arguments", "{\"path\": \"notes/\u00e9t\u00e9.md\"}"}});
  s += openai_completed(1200, 87, 1000);
  // The end marker is not JSON and has no event name, so it bypasses openai_event.
  s += "data: [DONE]\n\n";
  return s;
}

std::string openai_error_body(std::string_view message, std::string_view type,
                              std::string_view code) {
  return json({{"error",
                {{"message", message}, {"type", type}, {"param", nullptr}, {"code", code}}}})
      .dump();
}

std::string gemini_chunk(const json& data) { return "data: " + data.dump() + "\r\n\r\n"; }

std::string gemini_parts_chunk(const json& parts) {
  return gemini_chunk(
      {{"candidates",
        json::array({{{"content", {{"role", "model"}, {"parts", parts}}}, {"index", 0}}})},
       {"modelVersion", "gemini-3.5-flash"}});
}

std::string gemini_finish_chunk(std::string_view reason, const json& usage_metadata) {
  json chunk = {
      {"candidates", json::array({{{"content", {{"role", "model"}, {"parts", json::array()}}},
                                   {"finishReason", reason},
                                   {"index", 0}}})}};
  // Testing first keeps the key absent; assigning a null would send "usageMetadata": null.
  if (!usage_metadata.is_null()) chunk["usageMetadata"] = usage_metadata;
  return gemini_chunk(chunk);
}

std::string gemini_recorded_turn() {
  std::string s =
      gemini_parts_chunk(json::array({{{"text", "Weighing the "}, {"thought", true}},
                                      {{"text", "caf\u00e9 notes."}, {"thought", true}}}));
  s += gemini_parts_chunk(json::array({{{"text", "\u65e5\u672c "}}}));
  // An interim prompt count of 900 comes before the 1200 of the finish chunk, so a reader that
  // added the two would report 2100.
  s += gemini_chunk(
      {{"candidates",
        json::array(
            {{{"content", {{"role", "model"}, {"parts", {{{"text", "ready \U0001F600."}}}}}}}})},
       {"usageMetadata", {{"promptTokenCount", 900}}}});
  // Both calls arrive whole in one chunk, and the second has no "args" key at all.
  s += gemini_parts_chunk(json::array(
      {{{"functionCall", {{"name", "read_file"}, {"args", {{"path", "\u00e9t\u00e9.md"}}}}}},
       {{"functionCall", {{"name", "list_dir"}}}}}));
  // The total is 1200 + 80 + 7 = 1287; the cached 1000 are already within the prompt count.
  s += gemini_finish_chunk("STOP", {{"promptTokenCount", 1200},
                                    {"candidatesTokenCount", 80},
                                    {"thoughtsTokenCount", 7},
                                    {"cachedContentTokenCount", 1000},
                                    {"totalTokenCount", 1287}});
  return s;
}

// An indent of 2 spreads the body over several lines, and the code is a number here where
// openai_error_body writes a string.
std::string gemini_error_body(int code, std::string_view message, std::string_view status) {
  return json({{"error", {{"code", code}, {"message", message}, {"status", status}}}}).dump(2);
}

}  // namespace tavolen::testing
