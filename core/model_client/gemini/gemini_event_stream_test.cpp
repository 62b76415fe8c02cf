#include "core/model_client/gemini/gemini_event_stream.h"

#include <gtest/gtest.h>

#include "core/model_client/model_stream_decoder.h"
#include "testing/provider_wire.h"

namespace tavolen::core::model_client {
namespace {

using nlohmann::json;
using testing::gemini_chunk;
using testing::gemini_finish_chunk;
using testing::gemini_parts_chunk;

std::vector<ModelStreamItem> decode_gemini_pieces(const std::vector<std::string_view>& pieces) {
  ModelStreamDecoder decoder(std::make_unique<GeminiEventStream>());
  std::vector<ModelStreamItem> items;
  for (std::string_view piece : pieces) decoder.feed(piece, items);
  decoder.end_of_body(items);
  return items;
}

std::vector<ModelStreamItem> decode_gemini(std::string_view body) {
  return decode_gemini_pieces({body});
}

const ModelStreamItem kGeminiCutOff = std::unexpected(ModelError::stream_ended());
const StopReason kGeminiEndTurn{};
const StopReason kGeminiToolUse{StopReason::Kind::ToolUse, {}};
const StopReason kGeminiMaxTokens{StopReason::Kind::MaxTokens, {}};

std::vector<ModelStreamItem> gemini_turn_items() {
  return {event::ThinkingDelta{"Weighing the "},
          event::ThinkingDelta{"caf\u00e9 notes."},
          event::TextDelta{"\u65e5\u672c "},
          event::TextDelta{"ready \U0001F600."},
          event::ToolUseStart{"read_file-0", "read_file"},
          event::ToolUseDone{"read_file-0", "read_file", {{"path", "\u00e9t\u00e9.md"}}},
          event::ToolUseStart{"list_dir-1", "list_dir"},
          event::ToolUseDone{"list_dir-1", "list_dir", json::object()},
          event::Usage{{1200, 87, 0, 1000}},
          event::Stop{kGeminiToolUse}};
}

TEST(GeminiEventStream, MapsARecordedAnswerSplitAtEveryByte) {
  const std::string body = testing::gemini_recorded_turn();
  const std::string_view view = body;
  const auto expected = gemini_turn_items();
  ASSERT_EQ(decode_gemini(body), expected);
  for (std::size_t at = 1; at < body.size(); ++at) {
    ASSERT_EQ(decode_gemini_pieces({view.substr(0, at), view.substr(at)}), expected)
        << "split at " << at;
  }
  std::vector<std::string_view> bytes;
  bytes.reserve(body.size());
  for (std::size_t at = 0; at < body.size(); ++at) bytes.push_back(view.substr(at, 1));
  EXPECT_EQ(decode_gemini_pieces(bytes), expected) << "one byte at a time";
}

struct GeminiMappingCase {
  const char* name;
  std::string body;
  std::vector<ModelStreamItem> items;
};

class GeminiEventMapping : public ::testing::TestWithParam<GeminiMappingCase> {};

TEST_P(GeminiEventMapping, YieldsTheExpectedItems) {
  EXPECT_EQ(decode_gemini(GetParam().body), GetParam().items);
}

std::string finish(std::string_view reason) { return gemini_finish_chunk(reason, nullptr); }

// A chunk of the one candidate, with other members of the chunk beside it.
json candidate_chunk(json candidate, const json& beside) {
  json chunk = {{"candidates", json::array({std::move(candidate)})}};
  chunk.update(beside);
  return chunk;
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, GeminiEventMapping,
    ::testing::Values(
        GeminiMappingCase{
            "calls are numbered across chunks and stop as tool use",
            gemini_parts_chunk(json::array({{{"functionCall", {{"name", "read"}}}},
                                            {{"functionCall", {{"name", "write"}}}}})) +
                gemini_parts_chunk(json::array({{{"functionCall", {{"name", "read"}}}}})) +
                finish("STOP"),
            {event::ToolUseStart{"read-0", "read"},
             event::ToolUseDone{"read-0", "read", json::object()},
             event::ToolUseStart{"write-1", "write"},
             event::ToolUseDone{"write-1", "write", json::object()},
             event::ToolUseStart{"read-2", "read"},
             event::ToolUseDone{"read-2", "read", json::object()}, event::Usage{{}},
             event::Stop{kGeminiToolUse}}},
        GeminiMappingCase{
            "a call that is not an object has no name and no arguments",
            gemini_parts_chunk(json::array({{{"functionCall", "x"}}})) + finish("STOP"),
            {event::ToolUseStart{"-0", ""}, event::ToolUseDone{"-0", "", json::object()},
             event::Usage{{}}, event::Stop{kGeminiToolUse}}},
        GeminiMappingCase{
            "the token limit wins over a call",
            gemini_parts_chunk(json::array({{{"functionCall", {{"name", "f"}}}}})) +
                finish("MAX_TOKENS"),
            {event::ToolUseStart{"f-0", "f"}, event::ToolUseDone{"f-0", "f", json::object()},
             event::Usage{{}}, event::Stop{kGeminiMaxTokens}}},
        GeminiMappingCase{"other finish reasons are kept",
                          gemini_parts_chunk(json::array({{{"text", "x"}, {"thought", "true"}}})) +
                              finish("SAFETY"),
                          {event::TextDelta{"x"}, event::Usage{{}},
                           event::Stop{StopReason{StopReason::Kind::Other, "SAFETY"}}}},
        GeminiMappingCase{"an empty finish reason is kept",
                          finish(""),
                          {event::Usage{{}}, event::Stop{StopReason{StopReason::Kind::Other, ""}}}},
        GeminiMappingCase{
            "only text parts of the first candidate count",
            gemini_chunk({{"candidates",
                           json::array({{{"content",
                                          {{"parts", json::array({1,
                                                                  {{"text", 2}},
                                                                  {{"inlineData", json::object()}},
                                                                  {{"text", "a"}}})}}}},
                                        {{"content", {{"parts", json::array({{{"text", "b"}}})}}},
                                         {"finishReason", "STOP"}}})}}) +
                finish("STOP"),
            {event::TextDelta{"a"}, event::Usage{{}}, event::Stop{kGeminiEndTurn}}},
        GeminiMappingCase{
            "a finishing chunk's parts and usage come first; later chunks are not read",
            gemini_chunk(candidate_chunk({{"content",
                                           {{"parts", json::array({{{"text", "end"}}})}}},
                                          {"finishReason", "STOP"}},
                                         {{"usageMetadata",
                                           {{"promptTokenCount", 10},
                                            {"candidatesTokenCount", 5},
                                            {"thoughtsTokenCount", 7},
                                            {"cachedContentTokenCount", 4}}}})) +
                gemini_chunk({{"usageMetadata", {{"promptTokenCount", 99}}}}),
            {event::TextDelta{"end"}, event::Usage{{10, 12, 0, 4}}, event::Stop{kGeminiEndTurn}}},
        GeminiMappingCase{
            "usage keeps earlier counts that a later chunk leaves out",
            gemini_chunk({{"usageMetadata",
                           {{"promptTokenCount", 10},
                            {"candidatesTokenCount", 5},
                            {"cachedContentTokenCount", 4}}}}) +
                gemini_chunk({{"usageMetadata",
                               {{"promptTokenCount", -1}, {"thoughtsTokenCount", 3}}}}) +
                finish("STOP"),
            {event::Usage{{10, 3, 0, 4}}, event::Stop{kGeminiEndTurn}}},
        GeminiMappingCase{
            "usage that is not an object clears the output count only",
            gemini_chunk({{"usageMetadata",
                           {{"promptTokenCount", 10}, {"candidatesTokenCount", 5}}}}) +
                gemini_chunk({{"usageMetadata", "none"}}) + finish("STOP"),
            {event::Usage{{10, 0, 0, 0}}, event::Stop{kGeminiEndTurn}}},
        GeminiMappingCase{
            "a blocked prompt ends with an error after the chunk's parts",
            gemini_chunk(candidate_chunk({{"content", {{"parts", json::array({{{"text", "a"}}})}}},
                                          {"finishReason", "STOP"}},
                                         {{"promptFeedback", {{"blockReason", "SAFETY"}}}})),
            {event::TextDelta{"a"},
             std::unexpected(ModelError::api(400, "Gemini blocked the prompt (SAFETY)"))}},
        GeminiMappingCase{"a block reason that is not text is ignored",
                          gemini_chunk({{"promptFeedback", {{"blockReason", 3}}}}) + finish("STOP"),
                          {event::Usage{{}}, event::Stop{kGeminiEndTurn}}},
        GeminiMappingCase{"data that is not an object is skipped",
                          "data: [DONE]\r\n\r\ndata: [1]\r\n\r\n" + finish("STOP"),
                          {event::Usage{{}}, event::Stop{kGeminiEndTurn}}},
        GeminiMappingCase{"a body that ends cleanly without a finish reason ends in stream-ended",
                          gemini_parts_chunk(json::array({{{"text", "half"}}})) +
                              gemini_chunk({{"usageMetadata", {{"promptTokenCount", 3}}}}),
                          {event::TextDelta{"half"}, kGeminiCutOff}},
        GeminiMappingCase{"an empty body ends in stream-ended", "", {kGeminiCutOff}}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// An event whose data is the given text, as it stands.
std::string raw_event(std::string_view data) { return "data: " + std::string(data) + "\r\n\r\n"; }

// Data the mapping must refuse or read leniently, each event followed by a
// finishing chunk, so what the event itself gave shows before the stop: data
// that is not exactly one JSON value is skipped whole (even when only a member
// the mapping never reads is at fault), members of the wrong kind are passed
// over, and of two equal names the later counts.
// `usage` is what the finishing chunk reports after the event; an event that
// ends the stream with an error is followed by nothing.
struct GeminiMalformedCase {
  const char* name;
  std::string body;
  std::vector<ModelStreamItem> items;
  Usage usage{};
};

class GeminiMalformedEvent : public ::testing::TestWithParam<GeminiMalformedCase> {};

TEST_P(GeminiMalformedEvent, IsHandledAsBefore) {
  auto expected = GetParam().items;
  if (expected.empty() || expected.back().has_value()) {
    expected.push_back(event::Usage{GetParam().usage});
    expected.push_back(event::Stop{kGeminiEndTurn});
  }
  EXPECT_EQ(decode_gemini(GetParam().body + finish("STOP")), expected);
}

constexpr std::string_view kTextA = R"({"content":{"parts":[{"text":"a"}],"role":"model"}})";

// A chunk whose one candidate says "a", with `beside` after the candidates.
std::string text_a_with(std::string_view beside) {
  return raw_event(R"({"candidates":[)" + std::string(kTextA) + "]" + std::string(beside) + "}");
}

std::string deep_array(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

INSTANTIATE_TEST_SUITE_P(
    Malformed, GeminiMalformedEvent,
    ::testing::Values(
        GeminiMalformedCase{"well formed for comparison",
                            text_a_with(R"(,"modelVersion":"v")"),
                            {event::TextDelta{"a"}}},
        GeminiMalformedCase{"white space around the value",
                            raw_event(" \t{\"candidates\":[" + std::string(kTextA) + "]}\t "),
                            {event::TextDelta{"a"}}},
        GeminiMalformedCase{
            "a bad literal in an unread member", text_a_with(R"(,"modelVersion":tru)"), {}},
        GeminiMalformedCase{
            "a number with a leading zero in an unread member", text_a_with(R"(,"index":01)"), {}},
        GeminiMalformedCase{"a bad escape in an unread member", text_a_with(R"(,"v":"a\x")"), {}},
        GeminiMalformedCase{
            "a lone surrogate escape in an unread member", text_a_with(R"(,"v":"\ud83d")"), {}},
        GeminiMalformedCase{
            "a control character in an unread member", text_a_with(",\"v\":\"a\x01\""), {}},
        GeminiMalformedCase{
            "a missing comma between members",
            raw_event(R"({"modelVersion":"v" "candidates":[)" + std::string(kTextA) + "]}"),
            {}},
        GeminiMalformedCase{"a missing comma in an unread array", text_a_with(R"(,"v":[1 2])"), {}},
        GeminiMalformedCase{"a trailing comma", text_a_with(","), {}},
        GeminiMalformedCase{"a trailing comma in the parts",
                            raw_event(R"({"candidates":[{"content":{"parts":[{"text":"a"},]}}]})"),
                            {}},
        GeminiMalformedCase{"text after the value",
                            raw_event(R"({"candidates":[)" + std::string(kTextA) + "]} x"),
                            {}},
        GeminiMalformedCase{"a second value after the first",
                            raw_event(R"({"candidates":[)" + std::string(kTextA) + "]} {}"),
                            {}},
        GeminiMalformedCase{
            "cut short", raw_event(R"({"candidates":[{"content":{"parts":[{"text":"a"}]})"), {}},
        GeminiMalformedCase{"a member name without a value", text_a_with(R"(,"v")"), {}},
        GeminiMalformedCase{
            "nesting too deep in an unread member", text_a_with(",\"v\":" + deep_array(200)), {}},
        GeminiMalformedCase{"nesting within the limit in an unread member",
                            text_a_with(",\"v\":" + deep_array(100)),
                            {event::TextDelta{"a"}}},
        GeminiMalformedCase{"an integer beyond 64 bits in an unread member",
                            text_a_with(R"(,"v":123456789012345678901234567890)"),
                            {event::TextDelta{"a"}}},
        GeminiMalformedCase{
            "a lone surrogate escape in the text",
            raw_event(R"({"candidates":[{"content":{"parts":[{"text":"a\ud83d"}]}}]})"),
            {}},
        GeminiMalformedCase{
            "a high surrogate escape before one that is not low",
            raw_event(R"({"candidates":[{"content":{"parts":[{"text":"\ud83d\u0041"}]}}]})"),
            {}},
        GeminiMalformedCase{
            "a surrogate pair escape in the text",
            raw_event(R"({"candidates":[{"content":{"parts":[{"text":"\ud83d\ude00"}]}}]})"),
            {event::TextDelta{"\U0001F600"}}},
        GeminiMalformedCase{"a UTF-8 character cut short in the text",
                            raw_event("{\"candidates\":[{\"content\":{\"parts\":[{\"text\":"
                                      "\"caf\xc3\"}]}}]}"),
                            {std::unexpected(ModelError::http(
                                "UTF8 error: invalid utf-8 sequence at byte 54 of the stream"))}},
        GeminiMalformedCase{"empty data", raw_event(""), {}},
        GeminiMalformedCase{"data that is text", raw_event(R"("a")"), {}},
        GeminiMalformedCase{"data that is null", raw_event("null"), {}},
        GeminiMalformedCase{"an empty object", raw_event("{}"), {}},
        GeminiMalformedCase{"candidates that are an object",
                            raw_event(R"({"candidates":)" + std::string(kTextA) + "}"),
                            {}},
        GeminiMalformedCase{"no candidates", raw_event(R"({"candidates":[]})"), {}},
        GeminiMalformedCase{"a first candidate that is not an object",
                            raw_event(R"({"candidates":[1,)" + std::string(kTextA) + "]}"),
                            {}},
        GeminiMalformedCase{"a candidate without content", raw_event(R"({"candidates":[{}]})"), {}},
        GeminiMalformedCase{"content that is not an object",
                            raw_event(R"({"candidates":[{"content":[{"text":"a"}]}]})"),
                            {}},
        GeminiMalformedCase{"content without parts",
                            raw_event(R"({"candidates":[{"content":{"role":"model"}}]})"),
                            {}},
        GeminiMalformedCase{"parts that are an object",
                            raw_event(R"({"candidates":[{"content":{"parts":{"text":"a"}}}]})"),
                            {}},
        GeminiMalformedCase{
            "parts without text and parts that are not objects",
            raw_event(R"({"candidates":[{"content":{"parts":[{},null,"a",[],{"text":null}]}}]})"),
            {}},
        GeminiMalformedCase{
            "thought that is not the literal true",
            raw_event(
                R"({"candidates":[{"content":{"parts":[{"text":"a","thought":1},{"thought":false,"text":"b"},{"thought":true,"text":"c"}]}}]})"),
            {event::TextDelta{"a"}, event::TextDelta{"b"}, event::ThinkingDelta{"c"}}},
        GeminiMalformedCase{
            "a finish reason that is not text does not stop",
            raw_event(R"({"candidates":[{"content":{"parts":[{"text":"a"}]},"finishReason":1}]})"),
            {event::TextDelta{"a"}}},
        GeminiMalformedCase{
            "the later of two equal names counts",
            raw_event(
                R"({"candidates":[{"content":{"parts":[{"text":"a","text":"b"}]},"content":{"parts":[{"text":"c"},{"text":"d"}]}}],"candidates":[{"content":{"parts":[{"text":"e"}]}}]})"),
            {event::TextDelta{"e"}}},
        GeminiMalformedCase{
            "the later of two equal names in a part counts",
            raw_event(
                R"({"candidates":[{"content":{"parts":[{"text":"a","thought":true,"text":"b","thought":false}]}}]})"),
            {event::TextDelta{"b"}}},
        GeminiMalformedCase{
            "escapes in member names",
            raw_event(R"({"c\u0061ndidates":[{"content":{"parts":[{"t\u0065xt":"a\n\u00e9"}]}}]})"),
            {event::TextDelta{"a\n\u00e9"}}},
        GeminiMalformedCase{
            "counts of the wrong kind are passed over",
            raw_event(
                R"({"usageMetadata":{"promptTokenCount":1.5,"candidatesTokenCount":123456789012345678901234567890,"cachedContentTokenCount":"4","thoughtsTokenCount":3}})"),
            {},
            Usage{0, 3, 0, 0}},
        GeminiMalformedCase{
            "negative counts are passed over",
            raw_event(
                R"({"usageMetadata":{"promptTokenCount":-2,"candidatesTokenCount":-1,"thoughtsTokenCount":-0}})"),
            {}},
        GeminiMalformedCase{"a block reason that is not text",
                            raw_event(R"({"promptFeedback":{"blockReason":null}})"),
                            {}}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST(GeminiFinishReason, MapsTheProvidersWords) {
  EXPECT_EQ(map_finish_reason("STOP", false), kGeminiEndTurn);
  EXPECT_EQ(map_finish_reason("STOP", true), kGeminiToolUse);
  EXPECT_EQ(map_finish_reason("MAX_TOKENS", true), kGeminiMaxTokens);
  EXPECT_EQ(map_finish_reason("RECITATION", true), kGeminiToolUse);
  EXPECT_EQ(map_finish_reason("stop", false), (StopReason{StopReason::Kind::Other, "stop"}));
}

}  // namespace
}  // namespace tavolen::core::model_client
