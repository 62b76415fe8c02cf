// Turn latencies through the headless host on a data directory that holds
// 10,000 earlier turns (100 conversations of 100 exchanges, each in its
// transcript, the session index and episodic memory):
//   - from writing "turn/send" to the fake provider having read the model
//     request (the live conversation of 100 exchanges is read back first);
//   - from the provider starting to write a text delta (a chunk of its own,
//     on a socket without Nagle's delay) to the read that brought the
//     matching "turn/event" frame from the host's standard output.
// Each reports its median and 99th percentile in milliseconds as counters.
// Both ends read the same monotonic clock. The machine may be shared: run
// it pinned to quiet cores (taskset) for figures worth comparing.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/embeddings/embedder.h"
#include "core/memory/memory_store.h"
#include "core/service/build_service.h"
#include "core/storage/app_state.h"
#include "core/storage/session_index.h"
#include "core/threads/live_segment.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "testing/fake_provider_server.h"
#include "testing/sample_statistics.h"
#include "testing/temp_dir.h"
#include "tools/core_host/host_session.h"
#include "tools/core_host/turn_wire.h"

namespace tavolen::tools {

using testing::anthropic_text_answer;
using testing::anthropic_tool_call;
using testing::text_response;
namespace {

using Clock = std::chrono::steady_clock;
using jsonrpc::Value;
using std::chrono::milliseconds;

constexpr int kThreads = 100;
constexpr int kExchangesPerThread = 100;

// Exchanges written by the seeding, to show the data directory is full.
int seeded_exchanges = 0;

runtime::Awaitable<void> write_thread(std::shared_ptr<core::turn_machinery::TurnMachinery> service,
                                      int number) {
  using Item = core::rollout::RolloutItem;
  auto creating = service->sources().threads->create_thread(std::nullopt, std::nullopt, "app");
  auto created = co_await std::move(creating);
  if (!created) co_return;
  const std::string thread = created->thread_id.str();
  std::vector<Item> items;
  for (int i = 0; i < kExchangesPerThread; ++i) {
    const std::string user = "Question " + std::to_string(i) + " of conversation " +
                             std::to_string(number) + ": what about the quarterly plan?";
    const std::string answer =
        "Answer " + std::to_string(i) + ": the plan covers budget, hiring and the offsite.";
    items.emplace_back(Item::UserMessage{user});
    items.emplace_back(Item::AssistantMessage{answer});
    (void)service->sources().memory->append_episodic(core::memory::EpisodicTurn::make(
        protocol::ThreadId(thread), std::int64_t{2} * i, "user", user, "live"));
    (void)service->sources().memory->append_episodic(core::memory::EpisodicTurn::make(
        protocol::ThreadId(thread), std::int64_t{2} * i + 1, "assistant", answer, "live"));
  }
  auto recording = created->recorder.record(std::move(items));
  const auto recorded = co_await std::move(recording);
  if (recorded) seeded_exchanges += kExchangesPerThread;
  auto flushing = created->recorder.flush();
  (void)co_await std::move(flushing);
  // The last conversation is the live one.
  (void)service->stores().app_state.set(core::threads::kLiveSegmentKey, thread);
}

// A data directory holding the earlier turns, made once per run.
const std::filesystem::path& seeded_data_dir() {
  static testing::TempDir dir;
  static const std::filesystem::path data = [] {
    const auto path = dir.path() / "data";
    runtime::Runtime runtime(2);
    core::service::BootSettings settings;
    settings.data_dir = path;
    auto service = core::service::build_service(runtime.executor(), nullptr, settings);
    if (!service) return path;
    for (int i = 0; i < kThreads; ++i) {
      runtime.block_on(
          runtime::spawn(runtime.executor(), write_thread((*service)->service, i)).join());
    }
    runtime.block_on(runtime::spawn(runtime.executor(),
                                    (*service)->service->sources().threads->wait_for_writers())
                         .join());
    return path;
  }();
  return data;
}

std::map<std::string, std::string> provider_env(const testing::FakeProviderServer& server,
                                                const std::filesystem::path& home) {
  return {{"ANTHROPIC_BASE_URL", server.base_url()},
          {"ANTHROPIC_API_KEY", "sk-ant-bench"},
          {"HOME", home.string()},
          {"XDG_DATA_HOME", (home / "data").string()}};
}

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Sends one turn, waits up to `timeout` for its reply and again for its end;
// gives the turn id, or nothing when either did not come.
std::string run_turn(HostSession& host, const std::string& text, milliseconds timeout) {
  const auto id = host.request("turn/send", Value{{"text", text}});
  const auto reply = host.reply(id, timeout);
  if (!reply || !reply->contains("result")) return {};
  auto turn_id = (*reply)["result"]["turnId"].get<std::string>();
  if (!host.read_until([&](const Value& frame) { return ends_turn(frame, turn_id); }, timeout)) {
    return {};
  }
  return turn_id;
}

// One whole turn before anything is measured. The first request waits for
// the host's start, which on this data directory takes tens of seconds on a
// busy machine: a measured turn must never overlap it, or its provider
// request and its chunks would be taken for the warm-up's.
bool warm_up(HostSession& host, testing::FakeProviderServer& server) {
  constexpr milliseconds kStartupTimeout(600000);
  server.enqueue(text_response({"warm"}));
  return !run_turn(host, "warm up", kStartupTimeout).empty() && server.requests().size() == 1;
}

void TurnSendToProviderRequest(benchmark::State& state) {
  const auto& data = seeded_data_dir();
  testing::TempDir home;
  testing::FakeProviderServer server;
  HostSession host(data, provider_env(server, home.path()));
  if (!warm_up(host, server)) {
    state.SkipWithError("the host did not finish a first turn");
    return;
  }
  std::vector<double> samples;
  for (auto _ : state) {
    server.enqueue(text_response({"ok"}));
    const auto before = server.requests().size();
    const auto sent_at = Clock::now();
    const auto id = host.request("turn/send", Value{{"text", "And the next step?"}});
    if (!server.wait_for_requests(before + 1, milliseconds(30000))) {
      state.SkipWithError("the provider received no request");
      break;
    }
    const auto received_at = server.requests()[before].received_at;
    const double ms = ms_between(sent_at, received_at);
    samples.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
    const auto reply = host.reply(id, milliseconds(30000));
    if (reply && reply->contains("result")) {
      const auto turn_id = (*reply)["result"]["turnId"].get<std::string>();
      host.read_until([&](const Value& frame) { return ends_turn(frame, turn_id); },
                      milliseconds(30000));
    }
  }
  state.counters["median_ms"] = testing::percentile(samples, 0.5);
  state.counters["p99_ms"] = testing::percentile(samples, 0.99);
  state.counters["earlier_turns"] = seeded_exchanges;
}
BENCHMARK(TurnSendToProviderRequest)
    ->Iterations(50)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void TextDeltaToTurnEvent(benchmark::State& state) {
  constexpr int kDeltas = 200;
  // Chunks before the first delta: message_start and content_block_start.
  constexpr std::size_t kChunksBeforeDeltas = 2;
  const auto& data = seeded_data_dir();
  testing::TempDir home;
  testing::FakeProviderServer server;
  HostSession host(data, provider_env(server, home.path()));
  if (!warm_up(host, server)) {
    state.SkipWithError("the host did not finish a first turn");
    return;
  }
  std::vector<std::string> deltas;
  std::map<std::string, std::size_t> delta_chunk;
  for (int i = 0; i < kDeltas; ++i) {
    deltas.push_back("w" + std::to_string(i) + " ");
    delta_chunk[deltas.back()] = kChunksBeforeDeltas + static_cast<std::size_t>(i);
  }
  std::vector<double> samples;
  for (auto _ : state) {
    const auto index = server.requests().size();
    server.enqueue(text_response(deltas, milliseconds(3)));
    host.seen.clear();
    const auto id = host.request("turn/send", Value{{"text", "Stream a long answer"}});
    // Each delta frame with the time it was read, paired with its chunk by
    // its text (every delta is distinct), not by its position.
    std::vector<std::pair<std::size_t, Clock::time_point>> frames;
    std::string turn_id;
    for (;;) {
      auto frame = host.next_frame(milliseconds(30000));
      if (!frame) break;
      if (HostSession::is_reply(frame->first, id)) {
        turn_id = frame->first["result"]["turnId"].get<std::string>();
        continue;
      }
      if (!is_turn_event(frame->first)) continue;
      const auto& event = frame->first["params"]["event"];
      if (event["kind"] == "outputTextDelta") {
        const auto found = delta_chunk.find(event["delta"].get<std::string>());
        if (found != delta_chunk.end()) frames.emplace_back(found->second, frame->second);
      }
      if (!turn_id.empty() && ends_turn(frame->first, turn_id)) break;
    }
    const auto written = server.chunk_times(index);
    if (frames.size() != deltas.size() ||
        written.size() != deltas.size() + kChunksBeforeDeltas + 3) {
      state.SkipWithError("the turn did not stream every delta, one frame each");
      break;
    }
    double worst = 0;
    for (const auto& [chunk, read_at] : frames) {
      const double ms = ms_between(written[chunk], read_at);
      samples.push_back(ms);
      worst = std::max(worst, ms);
    }
    state.SetIterationTime(worst / 1000.0);
  }
  state.counters["median_ms"] = testing::percentile(samples, 0.5);
  state.counters["p99_ms"] = testing::percentile(samples, 0.99);
  state.counters["max_ms"] = testing::percentile(samples, 1.0);
  state.counters["deltas"] = static_cast<double>(samples.size());
}
BENCHMARK(TextDeltaToTurnEvent)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavolen::tools
