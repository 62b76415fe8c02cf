/*
 * Runs whole response bodies through a ModelStreamDecoder with a GeminiEventStream and compares
 * the items that come out with an expected list or with those of a second run. One recorded answer
 * is cut at every byte, two tables cover the mapping rules and malformed data, and the later tests
 * hold the quick reading against the full one. Many bodies close with finish("STOP"), so that what
 * an event gave shows ahead of the final usage and stop. Each decode makes its own decoder, so
 * call numbers, counts and the budget start afresh.
 */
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

// Feeds the pieces in order to one decoder, which has to carry an unfinished event from one feed
// to the next. The items of all feeds gather in one list, so the result does not depend on which
// piece completed an event.
std::vector<ModelStreamItem> decode_gemini_pieces(const std::vector<std::string_view>& pieces) {
  ModelStreamDecoder decoder(std::make_unique<GeminiEventStream>());
  std::vector<ModelStreamItem> items;
  for (std::string_view piece : pieces) decoder.feed(piece, items);
  // A body that has not stopped gets its stream-ended error from this call; without it, an empty
  // body would give no items at all.
  decoder.end_of_body(items);
  return items;
}

std::vector<ModelStreamItem> decode_gemini(std::string_view body) {
  return decode_gemini_pieces({body});
}

// An error is the unexpected side of a ModelStreamItem, so has_value() tells it from an event.
const ModelStreamItem kGeminiCutOff = std::unexpected(ModelError::stream_ended());
// A default StopReason has to equal the one map_finish_reason builds with Kind::EndTurn and an
// empty text; the last test of the file compares the two.
const StopReason kGeminiEndTurn{};
const StopReason kGeminiToolUse{StopReason::Kind::ToolUse, {}};
const StopReason kGeminiMaxTokens{StopReason::Kind::MaxTokens, {}};

// What the recorded turn must give, in stream order. Call numbers run on across different names,
// hence read_file-0 and then list_dir-1, and the stop is a tool use because a call was seen. In
// Usage the first two numbers are the input and output tokens and the fourth the cached ones; this
// mapping does not set the third, so it stays 0.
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
  // Checked unsplit first, and with ASSERT: if the mapping itself is wrong the test stops here,
  // before a split could seem to be the cause.
  ASSERT_EQ(decode_gemini(body), expected);
  // Starts at 1 and ends before the size, so neither piece is empty: a body of n bytes gives n - 1
  // splits. Each split decodes the whole body again, so the time grows with the square of its
  // length.
  for (std::size_t at = 1; at < body.size(); ++at) {
    ASSERT_EQ(decode_gemini_pieces({view.substr(0, at), view.substr(at)}), expected)
        << "split at " << at;
  }
  // A piece for each byte cuts every line end and every event boundary in the same run, which no
  // single split does. The views point into `body`, which must stay alive and unchanged until the
  // decode.
  std::vector<std::string_view> bytes;
  bytes.reserve(body.size());
  for (std::size_t at = 0; at < body.size(); ++at) bytes.push_back(view.substr(at, 1));
  EXPECT_EQ(decode_gemini_pieces(bytes), expected) << "one byte at a time";
}

// One row of the mapping table. `items` is everything the body must yield, the closing usage and
// stop included, unlike in the table of malformed events, where the test adds those two itself.
struct GeminiMappingCase {
  const char* name;
  std::string body;
  std::vector<ModelStreamItem> items;
};

class GeminiEventMapping : public ::testing::TestWithParam<GeminiMappingCase> {};

TEST_P(GeminiEventMapping, YieldsTheExpectedItems) {
  EXPECT_EQ(decode_gemini(GetParam().body), GetParam().items);
}

// A whole event that can be appended to a body. It brings no usage: the row that expects
// Usage{{10, 3, 0, 4}} after it would otherwise see its output count worked out anew and cleared.
std::string finish(std::string_view reason) { return gemini_finish_chunk(reason, nullptr); }

// A chunk of the one candidate, with other members of the chunk beside it.
json candidate_chunk(json candidate, const json& beside) {
  // json::array spells out that a list is meant, since nlohmann's brace initialisers guess between
  // a list and an object from their content.
  json chunk = {{"candidates", json::array({std::move(candidate)})}};
  // update overwrites members of the same name, so a "candidates" in `beside` would replace the
  // one built here.
  chunk.update(beside);
  return chunk;
}

// A chunk whose one candidate has these parts (the text of a JSON list's
// elements), as written by hand.
std::string with_parts_text(std::string_view parts) {
  // The text is pasted in unchanged, which lets a row hold what a json value could not, such as
  // 1e999 or the escape of a lone surrogate. The result is bare data: the caller puts "data: "
  // before it and a blank line after it.
  return R"({"candidates":[{"content":{"parts":[)" + std::string(parts) + "]}}]}";
}

// The input of a call whose arguments held a value the reader could not.
const json kArgumentsNotHeld = {
    {kUnreadableToolInput, "number out of range or recursion limit exceeded"}};

// The rows that depend on earlier chunks or on the whole chunk are the least obvious. Counts of
// 10, 5 and 4, then -1 and a thoughts count of 3, end as Usage{{10, 3, 0, 4}}: the -1 is passed
// over, so 10 stays, the output is 0 + 3 and the cached 4 is kept. In the row with 1e999, that
// number leaves a null in the first call's arguments, so they are replaced; the second call's lone
// surrogate becomes U+FFFD, which is no null, so its arguments pass even though the same chunk was
// not held whole.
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
        GeminiMappingCase{
            "arguments holding a number beyond a double are answered as unreadable, the text kept",
            "data: " +
                with_parts_text(R"({"text":"a"},{"functionCall":{"name":"f","args":{"n":1e999}}},)"
                                R"({"functionCall":{"name":"g","args":{"p":"\ud800"}}})") +
                "\n\n" + finish("STOP"),
            {event::TextDelta{"a"}, event::ToolUseStart{"f-0", "f"},
             event::ToolUseDone{"f-0", "f", kArgumentsNotHeld}, event::ToolUseStart{"g-1", "g"},
             event::ToolUseDone{"g-1", "g", json{{"p", "\uFFFD"}}}, event::Usage{{}},
             event::Stop{kGeminiToolUse}}},
        GeminiMappingCase{
            "arguments nested too deep are answered as unreadable",
            "data: " +
                with_parts_text(R"({"functionCall":{"name":"f","args":{"d":)" +
                                std::string(200, '[') + std::string(200, ']') + "}}}") +
                "\n\n" + finish("STOP"),
            {event::ToolUseStart{"f-0", "f"}, event::ToolUseDone{"f-0", "f", kArgumentsNotHeld},
             event::Usage{{}}, event::Stop{kGeminiToolUse}}},
        GeminiMappingCase{
            "a null in the arguments is passed on when the chunk was held whole",
            "data: " + with_parts_text(R"({"functionCall":{"name":"f","args":{"n":null}}})") +
                "\n\n" + finish("STOP"),
            {event::ToolUseStart{"f-0", "f"}, event::ToolUseDone{"f-0", "f", json{{"n", nullptr}}},
             event::Usage{{}}, event::Stop{kGeminiToolUse}}},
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
      // GoogleTest allows only letters, digits and underscores in the name of a parameterized
      // test, so the sentence is rewritten in a copy.
      std::string name = info.param.name;
      for (char& c : name) {
        // std::isalnum is undefined for negative values other than EOF, which a plain char can
        // hold, hence the cast.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      // The names must differ within a suite once rewritten: "a b" and "a-b" would both become
      // "a_b" and clash.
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
  // Only what the event itself gives, without the closing usage and stop.
  std::vector<ModelStreamItem> items;
  // A row may leave this out, and then the closing usage must report zeros.
  Usage usage{};
};

class GeminiMalformedEvent : public ::testing::TestWithParam<GeminiMalformedCase> {};

TEST_P(GeminiMalformedEvent, IsHandledAsBefore) {
  auto expected = GetParam().items;
  // The test for emptiness comes first, since back() on an empty vector is undefined. An empty
  // list means the event gave nothing and the stream went on; an error as the last item means the
  // stream has ended, so neither a usage nor a stop may follow it.
  if (expected.empty() || expected.back().has_value()) {
    // The same order as in GeminiEventStream::finish. The stop added is always an end of turn, so
    // an event with a function call does not fit this table: its stop would be a tool use.
    expected.push_back(event::Usage{GetParam().usage});
    expected.push_back(event::Stop{kGeminiEndTurn});
  }
  // The finishing chunk is decoded by the same stream, so an event that wrongly stopped it, or ran
  // on into the next event, shows as missing items.
  EXPECT_EQ(decode_gemini(GetParam().body + finish("STOP")), expected);
}

// The candidate alone, without the list around it, so that rows can put it in second place or give
// it where a list belongs.
constexpr std::string_view kTextA = R"({"content":{"parts":[{"text":"a"}],"role":"model"}})";

// A chunk whose one candidate says "a", with `beside` after the candidates.
std::string text_a_with(std::string_view beside) {
  // `beside` brings its own leading comma, as in ,"v":1, which lets a row pass a lone comma or a
  // name without a value. It stands after the candidates, so a reader that gave out text before it
  // had checked the whole value would yield "a" from an event that must be skipped.
  return raw_event(R"({"candidates":[)" + std::string(kTextA) + "]" + std::string(beside) + "}");
}

// deep_array(2) is [[]]. The object that a row puts around the lists is one more level, not
// counted in `depth`.
std::string deep_array(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// What a fault costs depends on its kind, even in a member the mapping never reads. Text that
// breaks JSON's grammar, such as tru, 01 or [1 2], drops the whole event; a value that is good
// JSON but too large or too deep, such as -1e999 or 200 nested lists, costs only itself, and "a"
// still comes. A count of 5000 digits reads as absent, so the input stays 0. The byte 54 in the
// UTF-8 error counts from zero: "data: " takes 6 bytes and the JSON up to caf 48, so \xc3 stands
// at offset 54.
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
        GeminiMalformedCase{"a lone surrogate escape in an unread member",
                            text_a_with(R"(,"v":"\ud83d")"),
                            {event::TextDelta{"a"}}},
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
        GeminiMalformedCase{"nesting too deep in an unread member",
                            text_a_with(",\"v\":" + deep_array(200)),
                            {event::TextDelta{"a"}}},
        GeminiMalformedCase{
            "nesting too deep and malformed in an unread member",
            text_a_with(",\"v\":" + std::string(200, '[') + "1 2" + std::string(200, ']')),
            {}},
        GeminiMalformedCase{"a number of 5000 digits in an unread member",
                            text_a_with(",\"v\":" + std::string(5000, '9')),
                            {event::TextDelta{"a"}}},
        GeminiMalformedCase{"a number beyond a double in an unread member",
                            text_a_with(R"(,"v":-1e999)"),
                            {event::TextDelta{"a"}}},
        GeminiMalformedCase{"a count of 5000 digits reads as absent beside the text",
                            raw_event(R"({"candidates":[)" + std::string(kTextA) +
                                      R"(],"usageMetadata":{"promptTokenCount":)" +
                                      std::string(5000, '9') + R"(,"candidatesTokenCount":5}})"),
                            {event::TextDelta{"a"}},
                            Usage{0, 5, 0, 0}},
        GeminiMalformedCase{"nesting within the limit in an unread member",
                            text_a_with(",\"v\":" + deep_array(100)),
                            {event::TextDelta{"a"}}},
        GeminiMalformedCase{"an integer beyond 64 bits in an unread member",
                            text_a_with(R"(,"v":123456789012345678901234567890)"),
                            {event::TextDelta{"a"}}},
        GeminiMalformedCase{
            "a lone surrogate escape in the text reads as a replacement character",
            raw_event(R"({"candidates":[{"content":{"parts":[{"text":"a\ud83d"}]}}]})"),
            {event::TextDelta{"a\uFFFD"}}},
        GeminiMalformedCase{
            "a high surrogate escape before one that is not low",
            raw_event(R"({"candidates":[{"content":{"parts":[{"text":"\ud83d\u0041"}]}}]})"),
            {event::TextDelta{"\uFFFDA"}}},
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
      // Rewritten as for the mapping table; rows need to differ only from others of this suite.
      std::string name = info.param.name;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// Like decode_gemini_pieces, but with the reading chosen by the caller. Both readings get the
// default budget, so a difference between their items cannot come from the limits they were given.
std::vector<ModelStreamItem> decode_gemini_read(GeminiEventStream::Reading reading,
                                                const std::vector<std::string_view>& pieces) {
  ModelStreamDecoder decoder(std::make_unique<GeminiEventStream>(reading));
  std::vector<ModelStreamItem> items;
  for (std::string_view piece : pieces) decoder.feed(piece, items);
  decoder.end_of_body(items);
  return items;
}

// The body read quickly where the quick reader takes a chunk, and by the
// full reader alone, whole and split in two at every byte: the items must be
// the same.
void expect_readings_agree(const std::string& body) {
  using Reading = GeminiEventStream::Reading;
  const std::string_view view = body;
  // The reference is taken once, by the full reader in a single feed, and every quick run is held
  // against it, split or not.
  const auto full = decode_gemini_read(Reading::FullOnly, {view});
  // A failed ASSERT returns from this helper only, so the caller's loop goes on and one bad chunk
  // does not hide the others.
  ASSERT_EQ(decode_gemini_read(Reading::QuickFirst, {view}), full) << body;
  for (std::size_t at = 1; at < body.size(); ++at) {
    ASSERT_EQ(decode_gemini_read(Reading::QuickFirst, {view.substr(0, at), view.substr(at)}), full)
        << body << "\nsplit at " << at;
  }
}

// A chunk whose one candidate has these parts (the text of a JSON list's
// elements).
std::string with_parts(std::string_view parts) {
  // Gives a bare chunk, which the test wraps with raw_event. The parts go in as they stand, so a
  // bad escape or a trailing comma reaches the readers.
  return R"({"candidates":[{"content":{"parts":[)" + std::string(parts) + "]}}]}";
}

std::string with_usage(std::string_view counts) {
  // Takes the members without their braces, so a chunk can give the same name twice, which a json
  // object could not hold.
  return R"({"usageMetadata":{)" + std::string(counts) + "}}";
}

// An unread member of this value beside a candidate that says "a".
std::string with_unread(std::string_view value) {
  // Whether "a" comes out tells if the event was kept or dropped, which is how a disagreement over
  // the unread value becomes visible in the items.
  return R"({"candidates":[)" + std::string(kTextA) + R"(],"v":)" + std::string(value) + "}";
}

// Chunks of every shape the quick reader takes, and the near misses of each
// that it must decline or read as the full reader does.
TEST(GeminiChunkReading, QuickReadingYieldsWhatTheFullReaderYields) {
  // Several runs of rows step over a limit: 18446744073709551615 is the largest number 64 unsigned
  // bits hold and the next row is one more, the exponents climb from 1e99 to 1e400, which is
  // beyond a double, and the lists nest from 30 to 128 deep. No expected items are written down,
  // as the full reader's are the expectation; a row therefore does not show whether the quick
  // reader took the chunk or declined it. The last row gives its length, 17 characters and a zero
  // byte, because the string would otherwise end before that byte.
  const std::vector<std::string> chunks = {
      with_parts(R"({"text":"plain"})"),
      with_parts(R"({"text":"caf\u00e9 \u65e5\u672c \ud83d\ude00"})"),
      with_parts(R"({"text":"a\"b\\c\/d\b\f\n\r\te"})"),
      with_parts(R"({"text":"\u00e9\u65E5\u0000\u001f\uffff\u0041\u007f"})"),
      with_parts(R"({"text":"\ud83d"},{"text":"\ude00"},{"text":"\ud83d\u0041"})"),
      with_parts(R"({"text":"\x"})"),
      with_parts(R"({"text":"\u12"})"),
      with_parts(R"({"text":"\u12G4"})"),
      with_parts(R"({"text":"a\)"),
      with_parts("{\"text\":\"a\x01\"}"),
      with_parts("{\"text\":\"a\x7f\x1f\"}"),
      with_parts("{\"text\":\"tab\there\"}"),
      with_parts(R"({"text":"a","thought":true},{"text":"b","thought":false})"),
      with_parts(R"({"text":"a","thought":"true"},{"text":"b","thought":1})"),
      with_parts(R"({"text":"a","thought":null},{"thought":tru,"text":"b"})"),
      with_parts(R"({"text":"a","text":"b"},{"thought":true,"thought":true,"text":"c"})"),
      with_parts(R"({"functionCall":{"name":"f","args":{"p":1}}},{"text":"a"})"),
      with_parts(R"({"text":"a","functionCall":null})"),
      with_parts(R"({"text":1},{"text":null},{},[],"a",1,{"inlineData":{"data":"AA=="}})"),
      with_parts(R"({"text":"a"},)"),
      with_parts(R"({"text":"a"} {"text":"b"})"),
      with_parts(R"({"text" "a"})"),
      with_parts(R"({"t\u0065xt":"a"})"),
      with_parts(R"({"":"a","text":"b"})"),
      R"({"candidates":[{"content":{"parts":[{"text":"a"}]},"finishReason":"ST\u004fP"}]})",
      R"({"candidates":[{"finishReason":"STOP","finishReason":"MAX_TOKENS"}]})",
      R"({"candidates":[{"finishReason":null}]})",
      R"({"candidates":[{"content":{"parts":[]},"content":{"parts":[{"text":"b"}]}}]})",
      R"({"candidates":[{"content":{"parts":[{"text":"a"}],"parts":[{"text":"b"}]}}]})",
      R"({"candidates":[{"content":{"parts":[{"text":"a"}]}}],"candidates":[]})",
      R"({"candidates":[],"usageMetadata":{}})",
      R"({"candidates":[1]})",
      R"({"candidates":[{}]})",
      R"({"candidates":{}})",
      R"({"candidates":[{"content":[]}]})",
      R"({"candidates":[{"content":{"parts":{}}}]})",
      R"({"candidates":[)" + std::string(kTextA) +
          R"(,{"content":{"parts":[{"functionCall":{"name":"g"}}]},"finishReason":"STOP"}]})",
      std::string(
          " \t{ \"candidates\" : [ { \"content\" : { \"parts\" : [ { \"text\" : \"a\" , "
          "\"thought\" : true } ] } , \"finishReason\" : \"STOP\" } ] , \"usageMetadata\" : { "
          "\"promptTokenCount\" : 3 } } \t "),
      with_usage(R"("promptTokenCount":10,"candidatesTokenCount":5,"thoughtsTokenCount":7,)"
                 R"("cachedContentTokenCount":4,"totalTokenCount":26)"),
      with_usage(R"("promptTokenCount":0,"candidatesTokenCount":9999999999999999999)"),
      with_usage(R"("promptTokenCount":18446744073709551615)"),
      with_usage(R"("promptTokenCount":18446744073709551616)"),
      with_usage(R"("promptTokenCount":1.0,"candidatesTokenCount":1e2,"thoughtsTokenCount":3)"),
      with_usage(R"("promptTokenCount":-1,"candidatesTokenCount":-0,"thoughtsTokenCount":3)"),
      with_usage(
          R"("promptTokenCount":"4","candidatesTokenCount":null,"cachedContentTokenCount":true)"),
      with_usage(R"("promptTokenCount":1,"promptTokenCount":2)"),
      with_usage(R"("promptTokenCount":01)"),
      R"({"usageMetadata":{"promptTokenCount":1},"usageMetadata":{"candidatesTokenCount":2}})",
      R"({"usageMetadata":[]})",
      R"({"usageMetadata":"none"})",
      R"({"promptFeedback":{"blockReason":"SAFETY"}})",
      R"({"promptFeedback":{}})",
      with_unread("0"),
      with_unread("-0"),
      with_unread("1.5"),
      with_unread("-1.25e-10"),
      with_unread("1E+05"),
      with_unread("0e0"),
      with_unread("1e99"),
      with_unread("1e123"),
      with_unread("1e400"),
      with_unread("-1e-400"),
      with_unread("1234567890123456789"),
      with_unread("12345678901234567890"),
      with_unread("0.123456789012345678"),
      with_unread("0.1234567890123456789012"),
      with_unread("01"),
      with_unread("1."),
      with_unread(".5"),
      with_unread("-"),
      with_unread("1e"),
      with_unread("+1"),
      with_unread("true"),
      with_unread("false"),
      with_unread("null"),
      with_unread("nul"),
      with_unread("truex"),
      with_unread(R"({"a":[1,{"b":null}],"a":2,"":{}})"),
      with_unread(R"({"a" 1})"),
      with_unread(R"({"a":1,})"),
      with_unread("[1,]"),
      with_unread("[,1]"),
      with_unread(R"("\ud800\udc00")"),
      with_unread(deep_array(30)),
      with_unread(deep_array(31)),
      with_unread(deep_array(32)),
      with_unread(deep_array(40)),
      with_unread(deep_array(127)),
      with_unread(deep_array(128)),
      with_unread("1") + " x",
      with_unread("1") + "{}",
      "",
      " ",
      "{}",
      "[]",
      R"({"candidates")",
      std::string("{\"candidates\":[]}\0", 18),
  };
  for (const std::string& data : chunks) {
    // The finishing chunk makes counts visible: a chunk with usage but no finish reason yields no
    // item of its own, so two readings that differ in a count differ only in the usage sent here.
    expect_readings_agree(raw_event(data) + finish("STOP"));
  }
}

// Every change of one byte of two rich chunks, to each character that JSON
// gives a meaning and to a few that it refuses, and every byte left out.
TEST(GeminiChunkReading, QuickReadingAgreesOnEveryChangeOfOneByte) {
  using Reading = GeminiEventStream::Reading;
  // The first chunk has no finish reason, so its counts show through the finishing chunk that
  // follows; the second stops the stream itself and has white space between its tokens.
  const std::string chunks[] = {
      R"({"candidates":[{"content":{"parts":[{"text":"Weigh \"it\"\n","thought":true},)"
      R"({"text":"caf\u00e9 ok"},{"inlineData":{"mimeType":"a/b","data":"AA=="}}],"role":"model"},)"
      R"("index":0,"safetyRatings":[{"p":-0.5e-3,"blocked":false,"x":null}]},)"
      R"({"content":{"parts":[{"text":"second"}]}}],)"
      R"("usageMetadata":{"promptTokenCount":12,"candidatesTokenCount":5,"thoughtsTokenCount":2,)"
      R"("cachedContentTokenCount":4,"totalTokenCount":23},"modelVersion":"v"})",
      "{ \"candidates\": [{\"content\": {\"parts\": [{\"text\": \"a\\u0041\"}]}, "
      "\"finishReason\": \"STOP\"}], \"usageMetadata\": {\"promptTokenCount\": 7}}",
  };
  // Inside a string \x01 must be refused while \x7f is allowed. The digits and letters make near
  // misses of numbers and literals: with e for its point, -0.5e-3 becomes -0e5e-3, which is no
  // number, while 0 for its 5 gives -0.0e-3, which is one.
  const std::string_view replacements = "\"\\{}[],: \t0-.eEtx\x01\x7f";
  for (const std::string& chunk : chunks) {
    std::vector<std::string> changed;
    for (std::size_t at = 0; at < chunk.size(); ++at) {
      for (char c : replacements) {
        // The same character would only repeat the unchanged chunk. A byte that is among the
        // nineteen replacements thus gives eighteen changes, any other byte nineteen.
        if (chunk[at] == c) continue;
        std::string data = chunk;
        data[at] = c;
        changed.push_back(std::move(data));
      }
      // At the last byte, substr(at + 1) starts at size(), which is allowed and gives an empty
      // text, so the chunk just loses its closing brace.
      changed.push_back(chunk.substr(0, at) + chunk.substr(at + 1));
    }
    for (const std::string& data : changed) {
      // Fed whole and not split: with a split at every byte too, the work for each change would
      // grow by the length of the body.
      const std::string body = raw_event(data) + finish("STOP");
      // Each change has its own reference, so both readings run every time. The ASSERT stands in
      // the test itself, so the first disagreement ends it and prints the changed chunk.
      ASSERT_EQ(decode_gemini_read(Reading::QuickFirst, {body}),
                decode_gemini_read(Reading::FullOnly, {body}))
          << data;
    }
  }
}

TEST(GeminiFinishReason, MapsTheProvidersWords) {
  EXPECT_EQ(map_finish_reason("STOP", false), kGeminiEndTurn);
  EXPECT_EQ(map_finish_reason("STOP", true), kGeminiToolUse);
  EXPECT_EQ(map_finish_reason("MAX_TOKENS", true), kGeminiMaxTokens);
  // A word without a mapping of its own is not kept when a call was seen; it gives way to the tool
  // use.
  EXPECT_EQ(map_finish_reason("RECITATION", true), kGeminiToolUse);
  // The comparison is exact, so lower-case "stop" is no end of turn and is kept as it came. The
  // parentheses around the StopReason are needed because the macro would otherwise split its
  // arguments at the comma inside the braces.
  EXPECT_EQ(map_finish_reason("stop", false), (StopReason{StopReason::Kind::Other, "stop"}));
}

}  // namespace
}  // namespace tavolen::core::model_client
