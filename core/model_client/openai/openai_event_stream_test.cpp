/*
 * Feeds SSE bodies through a ModelStreamDecoder that holds an OpenAiEventStream and compares the
 * complete list of items that comes out, so a missing, extra or reordered item fails as well as a
 * wrong one. Small builders write the events, a recorded turn checks that the way a body is cut
 * into pieces has no effect, and a table covers the edge cases. The usage and stop-reason tests
 * mostly skip the decoder and call parse_usage and stop_reason_from directly.
 */
#include "core/model_client/openai/openai_event_stream.h"

#include <gtest/gtest.h>

#include "core/model_client/event_json.h"
#include "core/model_client/event_value.h"
#include "core/model_client/model_stream_decoder.h"
#include "jsonrpc/json_reader.h"
#include "testing/provider_wire.h"

namespace tavolen::core::model_client {
namespace {

using nlohmann::json;
using testing::openai_completed;
using testing::openai_event;
using testing::openai_text_delta;

// Feeds the body in the given pieces and ends it.
std::vector<ModelStreamItem> decode_openai_pieces(const std::vector<std::string_view>& pieces) {
  // A new mapper for each call: pending calls, the tool-call flag and the finished flag belong to
  // one response and would spill into the next body.
  ModelStreamDecoder decoder(std::make_unique<OpenAiEventStream>());
  std::vector<ModelStreamItem> items;
  for (std::string_view piece : pieces) decoder.feed(piece, items);
  // Must follow the last piece. This call yields the stream-ended item when no final event came;
  // after a completion it adds nothing, which the expected lists ending in Stop check.
  decoder.end_of_body(items);
  return items;
}

std::vector<ModelStreamItem> decode_openai(std::string_view body) {
  return decode_openai_pieces({body});
}

const ModelStreamItem kOpenAiCutOff = std::unexpected(ModelError::stream_ended());

// The three input deltas join to {"path": "notes/été.md"}, which the done item carries as a parsed
// object. The usage stands for 1200 input tokens of which 1000 were cached: 1200 - 1000 = 200 are
// reported as input and 1000 as read from the cache. The tool call makes the stop reason ToolUse.
std::vector<ModelStreamItem> openai_turn_items() {
  return {event::ThinkingDelta{"Checking the "},
          event::ThinkingDelta{"caf\u00e9 notes."},
          event::TextDelta{"\u65e5\u672c "},
          event::TextDelta{"ready \U0001F600."},
          event::ToolUseStart{"call_1", "read_file"},
          event::ToolInputDelta{"{\"path\": "},
          event::ToolInputDelta{"\"notes/\u00e9t\u00e9.md\""},
          event::ToolInputDelta{"}"},
          event::ToolUseDone{"call_1", "read_file", {{"path", "notes/\u00e9t\u00e9.md"}}},
          event::Usage{{200, 87, 0, 1000}},
          event::Stop{StopReason{StopReason::Kind::ToolUse, {}}}};
}

TEST(OpenAiEventStream, MapsARecordedAnswerSplitAtEveryByte) {
  const std::string body = testing::openai_recorded_turn();
  const std::string_view view = body;
  const auto expected = openai_turn_items();
  // Checked unsplit first, so a plain mapping error is reported here and not as a failure of the
  // first split.
  ASSERT_EQ(decode_openai(body), expected);
  // Every offset, so every byte boundary inside each multi-byte character too.
  for (std::size_t at = 1; at < body.size(); ++at) {
    // Both pieces hold at least one byte, since the offset runs from 1 to size - 1. The assertion
    // ends the test at the first bad offset instead of repeating the failure for the rest of the
    // body.
    ASSERT_EQ(decode_openai_pieces({view.substr(0, at), view.substr(at)}), expected)
        << "split at " << at;
  }
  // The views point into body, which outlives the decoding. With single-byte pieces a line, an
  // event or a multi-byte character has to be put together over many feeds, not just across one
  // cut.
  std::vector<std::string_view> bytes;
  bytes.reserve(body.size());
  for (std::size_t at = 0; at < body.size(); ++at) bytes.push_back(view.substr(at, 1));
  EXPECT_EQ(decode_openai_pieces(bytes), expected) << "one byte at a time";
}

// The text in name also becomes part of the test's name, so it must stay unique once its
// punctuation is replaced. The expected items include the ending, be it a stop or an error.
struct OpenAiMappingCase {
  const char* name;
  std::string body;
  std::vector<ModelStreamItem> items;
};

class OpenAiEventMapping : public ::testing::TestWithParam<OpenAiMappingCase> {};

TEST_P(OpenAiEventMapping, YieldsTheExpectedItems) {
  EXPECT_EQ(decode_openai(GetParam().body), GetParam().items);
}

// item_id ties later argument events to this call, while call_id is what the resulting items
// carry. The cases give them different values, such as "i1" and "c1", so mixing them up would
// fail.
std::string call_added(std::string item_id, std::string call_id, std::string name) {
  return openai_event({{"type", "response.output_item.added"},
                       {"item",
                        {{"type", "function_call"},
                         {"id", std::move(item_id)},
                         {"call_id", std::move(call_id)},
                         {"name", std::move(name)}}}});
}

// Names the call by item id alone. The ToolInputDelta it yields holds just the text, so a delta
// for an unknown item id still comes through.
std::string arguments_delta(std::string item_id, std::string delta) {
  return openai_event({{"type", "response.function_call_arguments.delta"},
                       {"item_id", std::move(item_id)},
                       {"delta", std::move(delta)}});
}

// Leaves out the "arguments" member, so the input of the finished call has to come from the pieces
// joined so far.
std::string arguments_done(std::string item_id) {
  return openai_event(
      {{"type", "response.function_call_arguments.done"}, {"item_id", std::move(item_id)}});
}

// Has no "usage" member, which is why these cases expect a Usage of zeros before the stop.
std::string incomplete(json details) {
  return openai_event(
      {{"type", "response.incomplete"},
       {"response", {{"status", "incomplete"}, {"incomplete_details", std::move(details)}}}});
}

const StopReason kOpenAiEndTurn{};
const StopReason kOpenAiToolUse{StopReason::Kind::ToolUse, {}};

// In the two-call case the pieces and the done events come for i2 before i1, which shows that
// input is gathered by item id. The input "[" is not valid JSON, so the done item carries an
// object with the key kUnreadableToolInput; its text is taken from read_json on the same input, so
// a reworded parser message does not break the test. The text delta of 5 yields no item because it
// is not a string. Text placed after an error or a completion checks that a finished stream emits
// nothing more.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, OpenAiEventMapping,
    ::testing::Values(
        OpenAiMappingCase{
            "arguments in pieces without a final text are joined",
            call_added("i1", "c1", "f") + arguments_delta("i1", "{\"a\":") +
                arguments_delta("i1", "[1,2]}") + arguments_done("i1") + openai_completed(),
            {event::ToolUseStart{"c1", "f"}, event::ToolInputDelta{"{\"a\":"},
             event::ToolInputDelta{"[1,2]}"}, event::ToolUseDone{"c1", "f", {{"a", {1, 2}}}},
             event::Usage{{}}, event::Stop{kOpenAiToolUse}}},
        OpenAiMappingCase{"the done event's arguments win over the pieces",
                          call_added("i1", "c1", "f") + arguments_delta("i1", "{\"a\":1}") +
                              openai_event({{"type", "response.function_call_arguments.done"},
                                            {"item_id", "i1"},
                                            {"arguments", "{\"b\":2}"}}) +
                              openai_completed(),
                          {event::ToolUseStart{"c1", "f"}, event::ToolInputDelta{"{\"a\":1}"},
                           event::ToolUseDone{"c1", "f", {{"b", 2}}}, event::Usage{{}},
                           event::Stop{kOpenAiToolUse}}},
        OpenAiMappingCase{"two calls stream one after the other",
                          call_added("i1", "c1", "f") + call_added("i2", "c2", "g") +
                              arguments_delta("i2", "{}") + arguments_delta("i1", "[") +
                              arguments_done("i2") + arguments_done("i1") + openai_completed(),
                          {event::ToolUseStart{"c1", "f"}, event::ToolUseStart{"c2", "g"},
                           event::ToolInputDelta{"{}"}, event::ToolInputDelta{"["},
                           event::ToolUseDone{"c2", "g", json::object()},
                           event::ToolUseDone{"c1", "f",
                                              json{{kUnreadableToolInput,
                                                    jsonrpc::read_json("[").error().to_string()}}},
                           event::Usage{{}}, event::Stop{kOpenAiToolUse}}},
        OpenAiMappingCase{
            "a done event without a pending call yields nothing; deltas still do",
            arguments_delta("nobody", "x") + arguments_done("nobody") + openai_completed(),
            {event::ToolInputDelta{"x"}, event::Usage{{}}, event::Stop{kOpenAiEndTurn}}},
        OpenAiMappingCase{"other output items announce nothing",
                          openai_event({{"type", "response.output_item.added"},
                                        {"item", {{"type", "message"}, {"id", "m"}}}}) +
                              openai_completed(),
                          {event::Usage{{}}, event::Stop{kOpenAiEndTurn}}},
        OpenAiMappingCase{
            "reasoning text and summary both think",
            openai_event({{"type", "response.reasoning_text.delta"}, {"delta", "r"}}) +
                openai_event({{"type", "response.reasoning_summary_text.delta"}, {"delta", "s"}}) +
                openai_event({{"type", "response.output_text.delta"}, {"delta", 5}}) +
                openai_completed(),
            {event::ThinkingDelta{"r"}, event::ThinkingDelta{"s"}, event::Usage{{}},
             event::Stop{kOpenAiEndTurn}}},
        OpenAiMappingCase{
            "incomplete at the token limit",
            incomplete({{"reason", "max_output_tokens"}}),
            {event::Usage{{}}, event::Stop{StopReason{StopReason::Kind::MaxTokens, {}}}}},
        OpenAiMappingCase{
            "incomplete for another reason keeps it",
            incomplete({{"reason", "content_filter"}}),
            {event::Usage{{}}, event::Stop{StopReason{StopReason::Kind::Other, "content_filter"}}}},
        OpenAiMappingCase{"incomplete without a reason",
                          incomplete(json::object()),
                          {event::Usage{{}}, event::Stop{StopReason{StopReason::Kind::Other, ""}}}},
        OpenAiMappingCase{"completion without a response object",
                          openai_event({{"type", "response.completed"}}),
                          {event::Usage{{}}, event::Stop{kOpenAiEndTurn}}},
        OpenAiMappingCase{
            "an error event's own message, even empty",
            openai_event({{"type", "error"}, {"message", ""}}) + openai_text_delta("never"),
            {std::unexpected(ModelError::api(0, ""))}},
        OpenAiMappingCase{
            "an error event's nested message",
            openai_event({{"type", "error"}, {"error", {{"message", "Rate limited"}}}}),
            {std::unexpected(ModelError::api(0, "Rate limited"))}},
        OpenAiMappingCase{"an error event without a message",
                          openai_event({{"type", "error"}, {"code", "server_error"}}),
                          {std::unexpected(ModelError::api(0, "unknown error"))}},
        OpenAiMappingCase{
            "a failed response with its message",
            openai_text_delta("a") +
                openai_event({{"type", "response.failed"},
                              {"response", {{"error", {{"message", "The model crashed"}}}}}}),
            {event::TextDelta{"a"}, std::unexpected(ModelError::api(0, "The model crashed"))}},
        OpenAiMappingCase{"a failed response with an empty message",
                          openai_event({{"type", "response.failed"},
                                        {"response", {{"error", {{"message", ""}}}}}}),
                          {std::unexpected(ModelError::api(0, "response failed"))}},
        OpenAiMappingCase{"data that is not a typed object is skipped",
                          "data: [DONE]\n\ndata: [1]\n\ndata: {\"delta\":\"x\"}\n\n" +
                              openai_event({{"type", "response.surprise"}}) +
                              openai_text_delta("b") + openai_completed(),
                          {event::TextDelta{"b"}, event::Usage{{}}, event::Stop{kOpenAiEndTurn}}},
        OpenAiMappingCase{"nothing is read after the completion",
                          openai_completed(3, 4) + openai_text_delta("late"),
                          {event::Usage{{3, 4, 0, 0}}, event::Stop{kOpenAiEndTurn}}},
        OpenAiMappingCase{
            "a body that ends cleanly before completion ends in stream-ended",
            openai_text_delta("half an ") + openai_text_delta("answer"),
            {event::TextDelta{"half an "}, event::TextDelta{"answer"}, kOpenAiCutOff}},
        OpenAiMappingCase{
            "a pending call cut off ends in stream-ended",
            call_added("i1", "c1", "f") + arguments_delta("i1", "{"),
            {event::ToolUseStart{"c1", "f"}, event::ToolInputDelta{"{"}, kOpenAiCutOff}},
        OpenAiMappingCase{"an empty body ends in stream-ended", "", {kOpenAiCutOff}}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in the name of a parameterised
      // test, so "stream-ended" turns into "stream_ended".
      std::string name = info.param.name;
      for (char& c : name) {
        // isalnum is undefined for negative values other than EOF, which a plain char can hold;
        // hence the cast.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST(OpenAiUsage, SubtractsTheCachedPartAndReadsOnlyWholeCounts) {
  struct Case {
    const char* usage;
    Usage expected;
  };
  // The cached part is taken off the input: 100 - 30 = 70. With 120 cached of 100, the input stops
  // at 0 instead of going below it, and the cached count stays 120. Negative, fractional and
  // quoted counts read as 0, details that are not an object leave the 9 whole, and a usage that is
  // not an object gives zeros.
  const Case cases[] = {
      {R"({"input_tokens":100,"output_tokens":5,"input_tokens_details":{"cached_tokens":30}})",
       {70, 5, 0, 30}},
      {R"({"input_tokens":100,"input_tokens_details":{"cached_tokens":120}})", {0, 0, 0, 120}},
      {R"({"input_tokens":-4,"output_tokens":2.5,"input_tokens_details":{"cached_tokens":"3"}})",
       {0, 0, 0, 0}},
      {R"({"input_tokens":9,"input_tokens_details":3})", {9, 0, 0, 0}},
      {"[1,2]", {}},
      {"null", {}},
  };
  EventJsonReader reader;
  for (const auto& c : cases) {
    const EventValue* usage = reader.read(c.usage);
    // Has to stop the test, as the next line dereferences the pointer. The text "null" must give a
    // pointer too, to a null value.
    ASSERT_NE(usage, nullptr) << c.usage;
    EXPECT_EQ(parse_usage(*usage), c.expected) << c.usage;
  }
}

// Goes through the decoder, so it also covers finding the usage inside the completion event.
TEST(OpenAiUsage, ReportsTheCompletionsUsage) {
  EXPECT_EQ(decode_openai(openai_completed(1200, 87, 1000)),
            (std::vector<ModelStreamItem>{event::Usage{{200, 87, 0, 1000}},
                                          event::Stop{kOpenAiEndTurn}}));
}

// The stop reason of a response given as a tree, read as the stream reads it.
StopReason stop_reason_of(const json& response, bool saw_tool_call) {
  EventJsonReader reader;
  const EventValue* value = reader.read(response.dump());
  // ASSERT_NE cannot be used in a function that returns a value, so a failed read is recorded here
  // and the null is handled in the next line.
  EXPECT_NE(value, nullptr);
  return value ? stop_reason_from(value, saw_tool_call) : StopReason{};
}

TEST(OpenAiStopReason, ReadsOnlyAnIncompleteStatus) {
  // The reason is present but the status is not "incomplete", so it is ignored and the tool-call
  // flag alone decides.
  const json other_status = {{"status", "completed"},
                             {"incomplete_details", {{"reason", "max_output_tokens"}}}};
  EXPECT_EQ(stop_reason_of(other_status, false), kOpenAiEndTurn);
  EXPECT_EQ(stop_reason_of(other_status, true), kOpenAiToolUse);
  EXPECT_EQ(stop_reason_from(nullptr, true), kOpenAiToolUse);
  // A JSON string, not an object: it has no status member, even though its text is the status
  // looked for.
  const json not_object = "incomplete";
  EXPECT_EQ(stop_reason_of(not_object, false), kOpenAiEndTurn);
  const json incomplete_reason = {{"status", "incomplete"},
                                  {"incomplete_details", {{"reason", "max_output_tokens"}}}};
  EXPECT_EQ(stop_reason_of(incomplete_reason, true), (StopReason{StopReason::Kind::MaxTokens, {}}))
      << "the token limit wins over a tool call";
  // A reason that is not a string still ends as Other, with an empty detail, because the status
  // alone marks the response as incomplete.
  const json reason_not_text = {{"status", "incomplete"}, {"incomplete_details", {{"reason", 7}}}};
  EXPECT_EQ(stop_reason_of(reason_not_text, false), (StopReason{StopReason::Kind::Other, ""}));
}

}  // namespace
}  // namespace tavolen::core::model_client
