/*
 * Checks how the body of an Anthropic stream turns into model stream items, by feeding raw text
 * through a ModelStreamDecoder that owns an AnthropicEventStream. Bodies are built from wire
 * helpers or written by hand, fed whole or in pieces, and closed with end_of_body; the resulting
 * items are then compared in order. The first tests show that read boundaries don't change the
 * result, the table covers odd or incomplete events one by one, and the last tests cover faults
 * found below the event level. A stream yields at most one ending, so several tests also check
 * that nothing follows it.
 */
#include "core/model_client/anthropic/anthropic_event_stream.h"

#include <gtest/gtest.h>

#include "core/model_client/event_json.h"
#include "core/model_client/model_stream_decoder.h"
#include "core/testing/anthropic_wire.h"
#include "jsonrpc/json_reader.h"
#include "testing/fake_provider_server.h"

namespace tavolen::core::model_client {
namespace {

using nlohmann::json;
using testing::sse_event;

using nlohmann::json;
using testing::sse_event;

// Runs one body through a fresh decoder and returns all its items, including those that only the
// end of the body produces. A `chunk` of 0 feeds the body in a single call; otherwise each call
// gets at most `chunk` bytes.
std::vector<ModelStreamItem> decode(std::string_view body, std::uint16_t status = 200,
                                    std::size_t chunk = 0) {
  ModelStreamDecoder decoder(std::make_unique<AnthropicEventStream>(status));
  std::vector<ModelStreamItem> items;
  if (chunk == 0) {
    decoder.feed(body, items);
  } else {
    // substr clamps the length, so the last piece may be shorter: 10 bytes in chunks of 7 are fed
    // as 7 and 3.
    for (std::size_t i = 0; i < body.size(); i += chunk) decoder.feed(body.substr(i, chunk), items);
  }
  decoder.end_of_body(items);
  return items;
}

// The whole body is the baseline. At a size of 1 each feed carries a single byte, so line ends,
// event names and JSON are all torn apart, and the decoder has to hold the unfinished part between
// calls.
TEST(AnthropicEventStream, MapsARecordedTurnWhateverTheReadSizes) {
  const std::string body = recorded_turn();
  EXPECT_EQ(decode(body), recorded_turn_items());
  for (std::size_t chunk : {1u, 2u, 3u, 7u, 64u}) {
    EXPECT_EQ(decode(body, 200, chunk), recorded_turn_items()) << "chunks of " << chunk;
  }
}

// Covers each two-piece split, which the fixed chunk sizes above don't all reach. `at` runs from 1
// to size - 1, so neither piece is empty. The ASSERT stops at the first bad position instead of
// repeating the failure for each later one.
TEST(AnthropicEventStream, MapsARecordedTurnSplitAtEveryByte) {
  const std::string body = recorded_turn();
  for (std::size_t at = 1; at < body.size(); ++at) {
    ModelStreamDecoder decoder(std::make_unique<AnthropicEventStream>(200));
    std::vector<ModelStreamItem> items;
    decoder.feed(std::string_view(body).substr(0, at), items);
    decoder.feed(std::string_view(body).substr(at), items);
    decoder.end_of_body(items);
    ASSERT_EQ(items, recorded_turn_items()) << "split at " << at;
  }
}

// One row of the table below: `name` becomes the test's suffix and the failure label, `body` is
// the raw stream text, and `items` is the complete expected output, ending included.
struct MappingCase {
  const char* name;
  std::string body;
  std::vector<ModelStreamItem> items;
};

class AnthropicEventMapping : public ::testing::TestWithParam<MappingCase> {};

// Each row is decoded with status 529, although only the "error" rows show it: their expected
// ModelError::api carries 529, which proves that the status comes from the constructor and not
// from the event.
TEST_P(AnthropicEventMapping, YieldsTheExpectedItems) {
  EXPECT_EQ(decode(GetParam().body, 529), GetParam().items);
}

const Usage kNoUsage{};
// What a body that ends before "message_stop" ends with.
const ModelStreamItem kCutOff = std::unexpected(ModelError::stream_ended());

// Rows without "message_stop" or an "error" event end in kCutOff, even when a stop reason has
// already arrived. Rows that do finish drop what follows: the deltas "never read" and "after"
// yield nothing. In the unparsable-arguments row no event has an index, yet the delta still
// reaches the open call: `{"a":` is passed on as a ToolInputDelta, then fails to parse at the
// block's stop and is reported under kUnreadableToolInput. In the usage row -1, 2.0 and "3" are
// each refused and count as 0, while output_tokens 5 is kept, giving {0, 5, 0, 0}.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, AnthropicEventMapping,
    ::testing::Values(
        MappingCase{"stop reason defaults to end_turn",
                    sse_event("message_delta", {{"delta", json::object()}}) + message_stop(),
                    {event::Usage{kNoUsage}, event::Stop{StopReason{}}}},
        MappingCase{
            "tool call without arguments gets an empty object",
            sse_event("content_block_start",
                      {{"index", 0},
                       {"content_block", {{"type", "tool_use"}, {"id", "t"}, {"name", "n"}}}}) +
                sse_event("content_block_stop", {{"index", 0}}),
            {event::ToolUseStart{"t", "n"}, event::ToolUseDone{"t", "n", json::object()}, kCutOff}},
        MappingCase{"unparsable arguments carry the reader's reason",
                    sse_event("content_block_start", {{"content_block", {{"type", "tool_use"}}}}) +
                        sse_event("content_block_delta",
                                  {{"delta",
                                    {{"type", "input_json_delta"}, {"partial_json", "{\"a\":"}}}}) +
                        sse_event("content_block_stop", json::object()),
                    {event::ToolUseStart{"", ""}, event::ToolInputDelta{"{\"a\":"},
                     event::ToolUseDone{"", "",
                                        json{{kUnreadableToolInput,
                                              jsonrpc::read_json("{\"a\":").error().to_string()}}},
                     kCutOff}},
        MappingCase{"argument delta without a pending call is still yielded",
                    sse_event("content_block_delta",
                              {{"index", 5},
                               {"delta", {{"type", "input_json_delta"}, {"partial_json", "x"}}}}) +
                        sse_event("content_block_stop", {{"index", 5}}),
                    {event::ToolInputDelta{"x"}, kCutOff}},
        MappingCase{"signature alone finishes a thinking block",
                    sse_event("content_block_delta",
                              {{"index", 2},
                               {"delta", {{"type", "signature_delta"}, {"signature", "s"}}}}) +
                        sse_event("content_block_stop", {{"index", 2}}),
                    {event::ThinkingDone{"", "s"}, kCutOff}},
        MappingCase{"error event without an error object",
                    sse_event("error", {{"type", "error"}}) + text_delta(0, "never read"),
                    {std::unexpected(ModelError::api(529, "unknown error"))}},
        MappingCase{
            "error event with the provider's message",
            sse_event("error",
                      {{"error", {{"type", "overloaded_error"}, {"message", "Overloaded"}}}}),
            {std::unexpected(ModelError::api(529, "Overloaded"))}},
        MappingCase{"error event with an empty message",
                    sse_event("error", {{"error", {{"message", ""}}}}),
                    {std::unexpected(ModelError::api(529, ""))}},
        MappingCase{"error event whose data is not an object",
                    "event: error\ndata: [1]\n\n",
                    {std::unexpected(ModelError::api(529, "unknown error"))}},
        MappingCase{"data that is not JSON is skipped whatever its name",
                    "event: message_stop\ndata: not json\n\n" + text_delta(0, "a"),
                    {event::TextDelta{"a"}, kCutOff}},
        MappingCase{"unnamed and unknown events are skipped",
                    "data: {\"type\":\"content_block_delta\"}\n\n" +
                        sse_event("surprise", json::object()) + text_delta(0, "b"),
                    {event::TextDelta{"b"}, kCutOff}},
        MappingCase{"message_stop with non-object data still finishes",
                    "event: message_stop\ndata: 3\n\n" + text_delta(0, "after"),
                    {event::Usage{kNoUsage}, event::Stop{StopReason{}}}},
        MappingCase{"usage counts must be non-negative integers",
                    sse_event("message_start", {{"message",
                                                 {{"usage",
                                                   {{"input_tokens", -1},
                                                    {"cache_creation_input_tokens", 2.0},
                                                    {"cache_read_input_tokens", "3"}}}}}}) +
                        sse_event("message_delta", {{"usage", {{"output_tokens", 5}}}}) +
                        message_stop(),
                    {event::Usage{{0, 5, 0, 0}}, event::Stop{StopReason{}}}},
        MappingCase{"a usage that is not an object resets the counts",
                    sse_event("message_start", {{"message", {{"usage", {{"input_tokens", 9}}}}}}) +
                        sse_event("message_start", {{"message", {{"usage", "none"}}}}) +
                        message_stop(),
                    {event::Usage{kNoUsage}, event::Stop{StopReason{}}}},
        MappingCase{
            "other stop words are kept",
            sse_event("message_delta", {{"delta", {{"stop_reason", "refusal"}}}}) + message_stop(),
            {event::Usage{kNoUsage}, event::Stop{StopReason::from_wire("refusal")}}},
        MappingCase{"a stream cut off after text ends in stream-ended, not a stop",
                    text_delta(0, "partial") + "event: content_block_delta\ndata: {\"ind",
                    {event::TextDelta{"partial"}, kCutOff}},
        MappingCase{"a body that ends cleanly before message_stop ends in stream-ended",
                    sse_event("message_delta", {{"delta", {{"stop_reason", "end_turn"}}}}) +
                        text_delta(0, "half an answer"),
                    {event::TextDelta{"half an answer"}, kCutOff}},
        MappingCase{"an empty body ends in stream-ended", "", {kCutOff}}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name, so "an empty
      // body ends in stream-ended" becomes "an_empty_body_ends_in_stream_ended". Names must still
      // differ after the replacement, since duplicates are rejected.
      std::string name = info.param.name;
      for (char& c : name) {
        // The cast matters because std::isalnum is undefined for a negative char value.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// A byte that can't occur in UTF-8 ends the stream with one error. Events completed before it are
// kept, while the rest of the same feed, later feeds and the end of the body add nothing, not even
// a stream-ended error.
TEST(ModelStreamDecoder, EndsWithOneHttpErrorOnAReaderFault) {
  ModelStreamDecoder decoder(std::make_unique<AnthropicEventStream>(200));
  std::vector<ModelStreamItem> items;
  decoder.feed(text_delta(0, "ok") + "data: \xFF\n\n" + text_delta(0, "later"), items);
  decoder.feed(text_delta(0, "more"), items);
  decoder.end_of_body(items);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], ModelStreamItem(event::TextDelta{"ok"}));
  // Calling error() on an item that holds a value is undefined, so this has to stop the test
  // rather than just record a failure.
  ASSERT_FALSE(items[1].has_value());
  // The offset counts from 0 over the whole stream: the first event's bytes, then the 6 bytes of
  // "data: ", lead to the bad one.
  EXPECT_EQ(items[1].error().to_string(),
            "http error: UTF8 error: invalid utf-8 sequence at byte " +
                std::to_string(text_delta(0, "ok").size() + 6) + " of the stream");
}

// E6 97 are the first two bytes of a three-byte sequence, so a later read could still complete
// them. The fault is certain only when the body ends, and it is then reported at the sequence's
// first byte in place of the stream-ended error.
TEST(ModelStreamDecoder, ReportsInvalidUtf8CutOffByTheEndOfTheBody) {
  const std::string delta = text_delta(0, "ok");
  const std::vector<ModelStreamItem> items = decode(delta + "data: \xE6\x97");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], ModelStreamItem(event::TextDelta{"ok"}));
  EXPECT_EQ(items[1], ModelStreamItem(std::unexpected(
                          ModelError::http("UTF8 error: invalid utf-8 sequence at byte " +
                                           std::to_string(delta.size() + 6) + " of the stream"))));
}

// A broken connection becomes the stream's closing error as long as no ending has been yielded.
// After "message_stop" the answer is complete, so the same call must leave the two items, Usage
// and Stop, as they are.
TEST(ModelStreamDecoder, ReportsATransportFailureUnlessAlreadyFinished) {
  ModelStreamDecoder broken(std::make_unique<AnthropicEventStream>(200));
  std::vector<ModelStreamItem> items;
  broken.feed(text_delta(0, "x"), items);
  broken.transport_error("Connection reset by peer", items);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1], ModelStreamItem(std::unexpected(
                          ModelError::http("Transport error: Connection reset by peer"))));

  ModelStreamDecoder done(std::make_unique<AnthropicEventStream>(200));
  items.clear();
  done.feed(message_stop(), items);
  EXPECT_TRUE(done.finished());
  done.transport_error("late", items);
  EXPECT_EQ(items.size(), 2u) << "nothing after the finish";
}

}  // namespace
}  // namespace tavolen::core::model_client
