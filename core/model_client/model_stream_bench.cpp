// Reading a 1 MiB Anthropic event stream delivered in 1 KiB chunks: the full
// parse and mapping into model events, beside a plain scan of the same bytes
// for event boundaries. Their ratio is the cost of parsing over mere reading.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/model_client/anthropic_event_stream.h"
#include "core/model_client/model_stream_decoder.h"
#include "testing/fake_provider_server.h"

namespace tavolen::core::model_client {
namespace {

using nlohmann::json;
using testing::sse_event;

constexpr std::size_t kStreamBytes = 1 << 20;
constexpr std::size_t kChunkBytes = 1 << 10;

// A long answer with thinking, text (some of it non-ASCII) and tool calls, as
// the provider streams it.
const std::string& recorded_stream() {
  static const std::string stream = [] {
    std::string s = sse_event(
        "message_start",
        {{"type", "message_start"},
         {"message",
          {{"id", "msg_bench"}, {"usage", {{"input_tokens", 2048}, {"output_tokens", 1}}}}}});
    int index = 0;
    while (s.size() < kStreamBytes) {
      s += sse_event("content_block_start", {{"type", "content_block_start"},
                                             {"index", index},
                                             {"content_block", {{"type", "text"}, {"text", ""}}}});
      for (int i = 0; i < 40; ++i) {
        s += sse_event(
            "content_block_delta",
            {{"type", "content_block_delta"},
             {"index", index},
             {"delta",
              {{"type", "text_delta"},
               {"text", "The caf\u00e9 report, section " + std::to_string(i) + ", says "}}}});
      }
      s += sse_event("content_block_stop", {{"type", "content_block_stop"}, {"index", index}});
      ++index;
      s += sse_event("content_block_start", {{"type", "content_block_start"},
                                             {"index", index},
                                             {"content_block",
                                              {{"type", "tool_use"},
                                               {"id", "toolu_" + std::to_string(index)},
                                               {"name", "read_file"},
                                               {"input", json::object()}}}});
      for (const char* part : {"{\"path\": ", "\"notes/", "2026.md\"", "}"}) {
        s += sse_event("content_block_delta",
                       {{"type", "content_block_delta"},
                        {"index", index},
                        {"delta", {{"type", "input_json_delta"}, {"partial_json", part}}}});
      }
      s += sse_event("content_block_stop", {{"type", "content_block_stop"}, {"index", index}});
      ++index;
    }
    s += sse_event("message_delta", {{"type", "message_delta"},
                                     {"delta", {{"stop_reason", "end_turn"}}},
                                     {"usage", {{"output_tokens", 9000}}}});
    s += sse_event("message_stop", {{"type", "message_stop"}});
    return s;
  }();
  return stream;
}

void BM_ParseAndMapStream(benchmark::State& state) {
  const std::string& stream = recorded_stream();
  std::size_t items_seen = 0;
  for (auto _ : state) {
    ModelStreamDecoder decoder(std::make_unique<AnthropicEventStream>(200));
    std::vector<ModelStreamItem> items;
    for (std::size_t at = 0; at < stream.size(); at += kChunkBytes) {
      decoder.feed(std::string_view(stream).substr(at, kChunkBytes), items);
      items_seen += items.size();
      items.clear();
    }
    decoder.end_of_body(items);
    benchmark::DoNotOptimize(items_seen);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_ParseAndMapStream);

// The event-stream reader alone (lines, fields, UTF-8 checks), without the
// JSON parsing and mapping of each event.
void BM_ReadEventsOnly(benchmark::State& state) {
  const std::string& stream = recorded_stream();
  for (auto _ : state) {
    SseParser parser;
    std::size_t events = 0;
    for (std::size_t at = 0; at < stream.size(); at += kChunkBytes) {
      parser.feed(std::string_view(stream).substr(at, kChunkBytes));
      while (auto event = parser.next()) events += event->has_value();
    }
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_ReadEventsOnly);

// Counts blank-line event boundaries ("\n\n"), including those split across
// two chunks: the least any reader of the stream must do.
void BM_ScanEventBoundaries(benchmark::State& state) {
  const std::string& stream = recorded_stream();
  for (auto _ : state) {
    std::size_t boundaries = 0;
    bool previous_was_line_feed = false;
    for (std::size_t at = 0; at < stream.size(); at += kChunkBytes) {
      const std::string_view chunk = std::string_view(stream).substr(at, kChunkBytes);
      if (previous_was_line_feed && chunk.front() == '\n') ++boundaries;
      for (std::size_t found = chunk.find("\n\n"); found != std::string_view::npos;
           found = chunk.find("\n\n", found + 1)) {
        ++boundaries;
      }
      previous_was_line_feed = chunk.back() == '\n';
    }
    benchmark::DoNotOptimize(boundaries);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_ScanEventBoundaries);

}  // namespace
}  // namespace tavolen::core::model_client
