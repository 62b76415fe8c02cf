// Reading a 1 MiB event stream of each provider delivered in 1 KiB chunks:
// the full parse and mapping into model events, beside a plain scan of the
// same bytes for event boundaries. Their ratio is the cost of parsing over
// mere reading. The JSON of the events' data is also read alone, by
// nlohmann's parser, by the project's strict reader, by the event reader
// the mappers use, which builds no tree, and by the quick reader of Gemini's
// chunks, which reads each in one pass. Gemini's decode is also timed against its
// scan side by side, with a target for their ratio: the program exits 1 when
// it is missed.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/model_client/anthropic/anthropic_event_stream.h"
#include "core/model_client/event_json.h"
#include "core/model_client/gemini/gemini_chunk_reader.h"
#include "core/model_client/gemini/gemini_event_stream.h"
#include "core/model_client/model_stream_decoder.h"
#include "core/model_client/openai/openai_event_stream.h"
#include "core/model_client/padded_buffer.h"
#include "jsonrpc/json_reader.h"
#include "testing/bench_targets/bench_targets.h"
#include "testing/fake_provider_server.h"
#include "testing/provider_wire.h"
#include "testing/sample_statistics.h"

namespace tavolen::core::model_client {
namespace {

using nlohmann::json;
using testing::sse_event;

constexpr std::size_t kStreamBytes = 1 << 20;
constexpr std::size_t kChunkBytes = 1 << 10;

std::string section_text(int i) {
  return "The caf\u00e9 report, section " + std::to_string(i) + ", says ";
}

const char* const kArgumentPieces[] = {"{\"path\": ", "\"notes/", "2026.md\"", "}"};

// A long answer with thinking, text (some of it non-ASCII) and tool calls, as
// the provider streams it.
const std::string& anthropic_stream() {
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
        s += sse_event("content_block_delta",
                       {{"type", "content_block_delta"},
                        {"index", index},
                        {"delta", {{"type", "text_delta"}, {"text", section_text(i)}}}});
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
      for (const char* part : kArgumentPieces) {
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

const std::string& openai_stream() {
  static const std::string stream = [] {
    using testing::openai_event;
    std::string s = openai_event({{"type", "response.created"},
                                  {"response", {{"id", "resp_bench"}, {"status", "in_progress"}}}});
    int item = 0;
    while (s.size() < kStreamBytes) {
      const std::string message_id = "msg_" + std::to_string(item++);
      for (int i = 0; i < 40; ++i) {
        s += openai_event({{"type", "response.output_text.delta"},
                           {"item_id", message_id},
                           {"output_index", item},
                           {"content_index", 0},
                           {"delta", section_text(i)}});
      }
      const std::string call_id = "fc_" + std::to_string(item++);
      s += openai_event({{"type", "response.output_item.added"},
                         {"output_index", item},
                         {"item",
                          {{"id", call_id},
                           {"type", "function_call"},
                           {"call_id", "call_" + call_id},
                           {"name", "read_file"},
                           {"arguments", ""}}}});
      for (const char* part : kArgumentPieces) {
        s += openai_event({{"type", "response.function_call_arguments.delta"},
                           {"item_id", call_id},
                           {"output_index", item},
                           {"delta", part}});
      }
      s += openai_event({{"type", "response.function_call_arguments.done"},
                         {"item_id", call_id},
                         {"output_index", item},
                         {"arguments", "{\"path\": \"notes/2026.md\"}"}});
    }
    s += testing::openai_completed(2048, 9000, 1024);
    return s;
  }();
  return stream;
}

const std::string& gemini_stream() {
  static const std::string stream = [] {
    std::string s;
    while (s.size() < kStreamBytes) {
      for (int i = 0; i < 40; ++i) {
        s += testing::gemini_parts_chunk(json::array({{{"text", section_text(i)}}}));
      }
      s += testing::gemini_parts_chunk(json::array(
          {{{"functionCall", {{"name", "read_file"}, {"args", {{"path", "notes/2026.md"}}}}}}}));
    }
    s += testing::gemini_finish_chunk("STOP", {{"promptTokenCount", 2048},
                                               {"candidatesTokenCount", 9000},
                                               {"cachedContentTokenCount", 1024}});
    return s;
  }();
  return stream;
}

struct ProviderStream {
  const std::string& (*bytes)();
  std::unique_ptr<EventMapper> (*mapper)();
  std::string_view boundary;  // the blank line that ends an event
};

const ProviderStream kProviders[] = {
    {anthropic_stream,
     [] -> std::unique_ptr<EventMapper> { return std::make_unique<AnthropicEventStream>(200); },
     "\n\n"},
    {openai_stream,
     [] -> std::unique_ptr<EventMapper> { return std::make_unique<OpenAiEventStream>(); }, "\n\n"},
    {gemini_stream,
     [] -> std::unique_ptr<EventMapper> { return std::make_unique<GeminiEventStream>(); },
     "\r\n\r\n"},
};

const ProviderStream& provider(const benchmark::State& state) {
  return kProviders[static_cast<std::size_t>(state.range(0))];
}

// Parses and maps the whole stream as it arrives in chunks; false when the
// stream did not finish.
bool parse_and_map(const ProviderStream& p, std::size_t& items_seen) {
  const std::string& stream = p.bytes();
  ModelStreamDecoder decoder(p.mapper());
  std::vector<ModelStreamItem> items;
  for (std::size_t at = 0; at < stream.size(); at += kChunkBytes) {
    decoder.feed(std::string_view(stream).substr(at, kChunkBytes), items);
    items_seen += items.size();
    items.clear();
  }
  decoder.end_of_body(items);
  return decoder.finished();
}

void BM_ParseAndMapStream(benchmark::State& state) {
  const ProviderStream& p = provider(state);
  std::size_t items_seen = 0;
  for (auto _ : state) {
    if (!parse_and_map(p, items_seen)) state.SkipWithError("the stream did not finish");
    benchmark::DoNotOptimize(items_seen);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.bytes().size()));
}

// The event-stream reader alone (lines, fields, UTF-8 checks), without the
// JSON parsing and mapping of each event.
void BM_ReadEventsOnly(benchmark::State& state) {
  const std::string& stream = provider(state).bytes();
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

// Counts the blank lines that end events, including those split across two
// chunks: the least any reader of the stream must do.
std::size_t scan_event_boundaries(const ProviderStream& p) {
  const std::string& stream = p.bytes();
  const std::string_view boundary = p.boundary;
  std::size_t boundaries = 0;
  std::string carry;  // the tail of the previous chunk that may start a boundary
  for (std::size_t at = 0; at < stream.size(); at += kChunkBytes) {
    const std::string_view chunk = std::string_view(stream).substr(at, kChunkBytes);
    // A boundary split across chunks: look at the seam only.
    std::string seam = carry;
    seam.append(chunk.substr(0, boundary.size() - 1));
    if (seam.find(boundary) != std::string::npos) ++boundaries;
    for (std::size_t found = chunk.find(boundary); found != std::string_view::npos;
         found = chunk.find(boundary, found + boundary.size())) {
      ++boundaries;
    }
    carry = chunk.substr(chunk.size() - std::min(chunk.size(), boundary.size() - 1));
  }
  return boundaries;
}

void BM_ScanEventBoundaries(benchmark::State& state) {
  const ProviderStream& p = provider(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(scan_event_boundaries(p));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.bytes().size()));
}

// Gemini's stream parsed and mapped against the boundary scan of the same
// bytes, timed alternately so that the machine's load falls on both: the
// ratio of their medians must be at most 15.
void GeminiDecodeAgainstScan(benchmark::State& state) {
  constexpr std::size_t kGemini = 2;
  const ProviderStream& p = kProviders[kGemini];
  std::vector<double> decode_ms;
  std::vector<double> scan_ms;
  std::size_t items_seen = 0;
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    if (!parse_and_map(p, items_seen)) state.SkipWithError("the stream did not finish");
    const auto decoded = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(scan_event_boundaries(p));
    const auto scanned = std::chrono::steady_clock::now();
    decode_ms.push_back(std::chrono::duration<double, std::milli>(decoded - began).count());
    scan_ms.push_back(std::chrono::duration<double, std::milli>(scanned - decoded).count());
    state.SetIterationTime(std::chrono::duration<double>(decoded - began).count());
  }
  benchmark::DoNotOptimize(items_seen);
  testing::report_ratio(state, {.benchmark = "GeminiDecodeAgainstScan",
                                .measured = "Gemini stream parsed and mapped",
                                .measured_ms = testing::percentile(decode_ms, 0.5),
                                .baseline = "boundary scan",
                                .baseline_ms = testing::percentile(scan_ms, 0.5),
                                .target = 15});
}

// The data of every event of a provider's stream.
std::vector<std::string> event_data(const std::string& stream) {
  SseParser parser;
  parser.feed(stream);
  std::vector<std::string> data;
  while (auto event = parser.next()) {
    if (event->has_value()) data.emplace_back((*event)->data);
  }
  return data;
}

void BM_EventJsonNlohmann(benchmark::State& state) {
  const auto data = event_data(provider(state).bytes());
  std::size_t bytes = 0;
  for (const auto& d : data) bytes += d.size();
  for (auto _ : state) {
    for (const auto& d : data) {
      auto value = json::parse(d, nullptr, /*allow_exceptions=*/false);
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_EventJsonStrictReader(benchmark::State& state) {
  const auto data = event_data(provider(state).bytes());
  std::size_t bytes = 0;
  for (const auto& d : data) bytes += d.size();
  for (auto _ : state) {
    for (const auto& d : data) {
      auto value = jsonrpc::read_json(d);
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The reader the mappers use: the value stays in the reader's buffers.
void BM_EventJsonReader(benchmark::State& state) {
  const auto data = event_data(provider(state).bytes());
  std::size_t bytes = 0;
  for (const auto& d : data) bytes += d.size();
  EventJsonReader reader;
  for (auto _ : state) {
    for (const auto& d : data) {
      const EventValue* value = reader.read(d);
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The quick reader the Gemini mapping tries first, over the Gemini events
// (the few it declines, the function calls, then go to the event reader).
void BM_GeminiChunkReader(benchmark::State& state) {
  const auto data = event_data(gemini_stream());
  std::vector<PaddedBuffer> padded(data.size());
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    padded[i].append(data[i]);
    bytes += data[i].size();
  }
  GeminiChunkReader reader;
  std::size_t taken = 0;
  for (auto _ : state) {
    for (const auto& d : padded) taken += reader.read_padded(d.view()) != nullptr;
  }
  benchmark::DoNotOptimize(taken);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Argument: 0 Anthropic, 1 OpenAI, 2 Gemini.
BENCHMARK(BM_ParseAndMapStream)->DenseRange(0, 2);
BENCHMARK(BM_ReadEventsOnly)->DenseRange(0, 2);
BENCHMARK(BM_ScanEventBoundaries)->DenseRange(0, 2);
BENCHMARK(BM_EventJsonNlohmann)->DenseRange(0, 2);
BENCHMARK(BM_EventJsonStrictReader)->DenseRange(0, 2);
BENCHMARK(BM_EventJsonReader)->DenseRange(0, 2);
BENCHMARK(BM_GeminiChunkReader);
BENCHMARK(GeminiDecodeAgainstScan)->Iterations(400)->UseManualTime();

}  // namespace
}  // namespace tavolen::core::model_client
