// Transcript throughput, each figure beside its plain baseline:
//   - recording 10,000 items of 1 KiB with a flush after every 10, beside
//     plain write calls of the same lines to the same directory;
//   - reading back a 10,000-line transcript, beside the strict JSON reader
//     parsing the same lines from memory.
// The ratios of the bytes per second of each pair are the figures to watch:
// each should stay at one half or above.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "base/file.h"
#include "core/rollout/read_rollout.h"
#include "core/rollout/rollout_line_writer.h"
#include "core/rollout/rollout_recorder.h"
#include "jsonrpc/json_reader.h"
#include "runtime/runtime.h"
#include "testing/temp_dir.h"

namespace tavolen::core::rollout {
namespace {

constexpr int kItems = 10'000;
constexpr int kFlushEvery = 10;
constexpr std::size_t kItemBytes = 1024;

const SessionMeta kMeta{protocol::ThreadId("th_bench"), "app", 1'700'000'000'000, std::nullopt,
                        std::nullopt};

// The text of item `i`: 1 KiB of prose-like text with a few escapes.
std::string item_text(int i) {
  std::string text = "item " + std::to_string(i) + ": \"quoted\" and caf\u00e9\n";
  while (text.size() < kItemBytes) text += "the quick brown fox jumps over the lazy dog ";
  text.resize(kItemBytes);
  return text;
}

const std::vector<std::string>& item_texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> all;
    all.reserve(kItems);
    for (int i = 0; i < kItems; ++i) all.push_back(item_text(i));
    return all;
  }();
  return texts;
}

// Every line a recording of the items writes, each with its line feed.
const std::vector<std::string>& item_lines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> all;
    for (const std::string& text : item_texts()) {
      all.push_back(encode_rollout_line(RolloutLine{RolloutItem::UserMessage{text}}) + "\n");
    }
    return all;
  }();
  return lines;
}

std::int64_t total_bytes(const std::vector<std::string>& lines) {
  std::int64_t bytes = 0;
  for (const std::string& line : lines) bytes += static_cast<std::int64_t>(line.size());
  return bytes;
}

runtime::Awaitable<void> record_all(std::filesystem::path path) {
  auto created = co_await RolloutRecorder::create(std::move(path), kMeta);
  if (!created) throw std::runtime_error(created.error().message);
  std::optional<RolloutRecorder> recorder(std::move(*created));
  const std::vector<std::string>& texts = item_texts();
  for (int i = 0; i < kItems; ++i) {
    std::vector<RolloutItem> items{RolloutItem::UserMessage{texts[static_cast<std::size_t>(i)]}};
    auto recorded = co_await recorder->record(std::move(items));
    if (!recorded) throw std::runtime_error(recorded.error().message);
    if ((i + 1) % kFlushEvery == 0) {
      auto flushed = co_await recorder->flush();
      if (!flushed) throw std::runtime_error(flushed.error().message);
    }
  }
  auto end = recorder->writer_end();
  recorder.reset();
  co_await end->wait();
}

void BM_RecordItemsWithFlushEvery10(benchmark::State& state) {
  testing::TempDir dir;
  runtime::Runtime runtime(2);
  const auto path = dir.path() / "th_bench.jsonl";
  for (auto _ : state) runtime.block_on(record_all(path));
  state.SetBytesProcessed(state.iterations() * total_bytes(item_lines()));
}
BENCHMARK(BM_RecordItemsWithFlushEvery10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainWritesOfTheSameLines(benchmark::State& state) {
  testing::TempDir dir;
  const auto path = dir.path() / "plain.jsonl";
  const std::vector<std::string>& lines = item_lines();
  for (auto _ : state) {
    const auto file =
        base::FileDescriptor::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0666);
    if (!file) {
      state.SkipWithError("the file cannot be opened");
      break;
    }
    for (const std::string& line : lines) {
      if (::write(file->get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        state.SkipWithError("short write");
      }
    }
  }
  state.SetBytesProcessed(state.iterations() * total_bytes(lines));
}
BENCHMARK(BM_PlainWritesOfTheSameLines)->Unit(benchmark::kMillisecond)->UseRealTime();

// A transcript as a conversation leaves it: its meta line, then user and
// assistant messages, tool calls and results in turn.
const std::vector<std::string>& transcript_lines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> all{encode_rollout_line(RolloutLine{kMeta})};
    for (int i = 1; i < kItems; ++i) {
      const std::string id = "tu_" + std::to_string(i);
      RolloutItem item = RolloutItem::UserMessage{item_text(i).substr(0, 200)};
      switch (i % 4) {
        case 1:
          item = RolloutItem::AssistantMessage{item_text(i).substr(0, 600)};
          break;
        case 2:
          item = RolloutItem::ToolCall{
              id, "fs_read", nlohmann::json{{"path", "notes/" + id + ".md"}, {"limit", 200}}};
          break;
        case 3:
          item = RolloutItem::ToolResult{id, item_text(i).substr(0, 400), false};
          break;
        default:
          break;
      }
      all.push_back(encode_rollout_line(RolloutLine{std::move(item)}));
    }
    return all;
  }();
  return lines;
}

void BM_ReadTranscriptFile(benchmark::State& state) {
  testing::TempDir dir;
  const auto path = dir.path() / "th_bench.jsonl";
  {
    std::string text;
    for (const std::string& line : transcript_lines()) text += line + "\n";
    const auto file = base::FileDescriptor::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!file || !base::write_all(file->get(), text)) {
      state.SkipWithError("could not write the transcript");
    }
  }
  for (auto _ : state) {
    auto read = read_rollout_lines(path);
    if (!read || read->items.size() != kItems - 1) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(state.iterations() *
                          (total_bytes(transcript_lines()) + kItems));  // the line feeds
}
BENCHMARK(BM_ReadTranscriptFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StrictReaderOnTheSameLinesInMemory(benchmark::State& state) {
  const std::vector<std::string>& lines = transcript_lines();
  for (auto _ : state) {
    for (const std::string& line : lines) {
      auto parsed = jsonrpc::read_json(line);
      if (!parsed) state.SkipWithError("parse failed");
      benchmark::DoNotOptimize(parsed);
    }
  }
  state.SetBytesProcessed(state.iterations() * (total_bytes(lines) + kItems));
}
BENCHMARK(BM_StrictReaderOnTheSameLinesInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tavolen::core::rollout
