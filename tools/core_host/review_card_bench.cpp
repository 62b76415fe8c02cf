// Review-before-run latency through the headless host, against the fake
// provider, beside its baseline in the same run:
//   - ApprovedCardToSubAgentRequest: from writing "approvals/respond" that
//     approves a parked spawn card to the provider having read the sub-agent's
//     first request (the task file is written and linked on the way), beside
//     the time from writing "agent/spawn" to the provider having read that
//     sub-agent's first request.
// Reports both medians in milliseconds and their ratio as counters. Both
// ends read the same monotonic clock. The machine may be shared: run it
// pinned to quiet cores (taskset) for figures worth comparing.

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/config/config.h"
#include "core/storage/db.h"
#include "testing/fake_provider_server.h"
#include "testing/sample_statistics.h"
#include "testing/temp_dir.h"
#include "tools/core_host/agent_wire.h"
#include "tools/core_host/host_exchanges.h"
#include "tools/core_host/host_session.h"
#include "tools/core_host/turn_wire.h"

namespace tavolen::tools {
namespace {

using CardClock = std::chrono::steady_clock;
using jsonrpc::Value;
using std::chrono::milliseconds;
using testing::text_response;

constexpr milliseconds kCardWait{120000};

double card_ms_between(CardClock::time_point from, CardClock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// A host on a fresh data directory that answers its chat's reports.
class CardBench {
 public:
  CardBench() {
    const auto data = dir_.path() / "data";
    keep_root_files(data);
    std::filesystem::create_directories(data);
    if (auto db = core::storage::Db::open(data / "tavolen.db")) {
      (void)core::config::Config(*db).set("orchestration.maxConcurrency", 8);
    }
    server_.respond_with(
        when_told("A background agent you launched earlier", text_response({"Noted."})));
    server_.respond_with(when_told("warm up", text_response({"warm"})));
    host_ = std::make_unique<HostSession>(
        data, std::map<std::string, std::string>{
                  {"ANTHROPIC_BASE_URL", server_.base_url()},
                  {"ANTHROPIC_API_KEY", "sk-ant-bench"},
                  {"HOME", (dir_.path() / "home").string()},
                  {"XDG_DATA_HOME", (dir_.path() / "home" / "data").string()},
                  {"XDG_CONFIG_HOME", (dir_.path() / "home" / "config").string()}});
    if (host_->started()) {
      const auto warm = send_turn("warm up");
      warm_ = !warm.empty() && finish_turn(warm);
    }
  }

  bool ready() const { return warm_; }
  testing::FakeProviderServer& server() { return server_; }
  HostSession& host() { return *host_; }

  std::string send_turn(const std::string& text) {
    const auto id = host_->request("turn/send", Value{{"text", text}});
    const auto reply = host_->reply(id, kCardWait);
    if (!reply || !reply->contains("result")) return {};
    return (*reply)["result"]["turnId"].get<std::string>();
  }

  bool finish_turn(const std::string& turn_id) {
    return seen_or_read([&](const Value& frame) { return ends_turn(frame, turn_id); });
  }

  bool seen_or_read(const std::function<bool(const Value&)>& done) {
    for (const auto& frame : host_->seen) {
      if (done(frame)) return true;
    }
    return host_->read_until(done, kCardWait);
  }

  // The id of the `index`-th "approvals/added" (from 0).
  std::optional<std::int64_t> approval(std::size_t index) {
    std::optional<std::int64_t> id;
    std::size_t seen = 0;
    seen_or_read([&](const Value& frame) {
      if (frame.value("method", "") != "approvals/added" || seen++ < index) return false;
      id = frame["params"]["id"].get<std::int64_t>();
      return true;
    });
    return id;
  }

  // Waits until the chat has ended `count` turns of its own (continuations).
  bool wait_for_continuations(std::size_t count) {
    const auto enough = [&] {
      std::size_t ended = 0;
      for (const auto& frame : host_->seen) {
        if (!is_turn_event(frame)) continue;
        const auto turn = frame["params"]["turnId"].get<std::string>();
        if (turn.starts_with("turn_srv_") && ends_turn(frame, turn)) ++ended;
      }
      return ended >= count;
    };
    if (enough()) return true;
    return host_->read_until([&](const Value&) { return enough(); }, kCardWait);
  }

  // When the provider read the first request whose last message says
  // `needle`; waits for it.
  std::optional<CardClock::time_point> read_at(const std::string& needle) {
    const auto deadline = CardClock::now() + kCardWait;
    for (;;) {
      const auto requests = server_.requests();
      for (const auto& request : requests) {
        if (last_message_text(request).find(needle) != std::string::npos) {
          return request.received_at;
        }
      }
      if (CardClock::now() > deadline) return std::nullopt;
      (void)server_.wait_for_requests(requests.size() + 1, milliseconds(1000));
    }
  }

  std::optional<Value> answer(std::int64_t id) {
    const auto reply = host_->reply(id, kCardWait);
    if (!reply || !reply->contains("result")) return std::nullopt;
    return (*reply)["result"];
  }

 private:
  testing::TempDir dir_;
  testing::FakeProviderServer server_;
  std::unique_ptr<HostSession> host_;
  bool warm_ = false;
};

void ApprovedCardToSubAgentRequest(benchmark::State& state) {
  CardBench bench;
  if (!bench.ready()) {
    state.SkipWithError("the host did not finish a first turn");
    return;
  }
  std::vector<double> approve_samples, spawn_samples;
  std::size_t round = 0;
  for (auto _ : state) {
    const std::string mark = "#" + std::to_string(++round) + "#";
    const std::string call = "toolu_card_" + std::to_string(round);
    auto& server = bench.server();
    server.respond_with(when_told("Park job " + mark,
                                  tool_call(call, "spawn_agent",
                                            Value{{"task", "Card job " + mark},
                                                  {"label", "Carder"},
                                                  {"goals", Value::array({"Finish the card job"})},
                                                  {"review_before_run", true}})));
    server.respond_with(when_answered(call, [](const Value&) { return text_response({"Held."}); }));
    server.respond_with(when_told("Card job " + mark, text_response({"Card done."})));
    server.respond_with(when_told("Wire job " + mark, text_response({"Wire done."})));

    // The baseline: "agent/spawn" to its sub-agent's first request.
    const auto spawn_at = CardClock::now();
    const auto spawned = bench.host().request(
        "agent/spawn", Value{{"task", "Wire job " + mark}, {"label", "Wirer"}});
    const auto wire_read = bench.read_at("Wire job " + mark);
    const auto spawn_answer = bench.answer(spawned);
    if (!wire_read || !spawn_answer || !spawn_answer->contains("agentId")) {
      state.SkipWithError("agent/spawn did not start its helper");
      break;
    }
    spawn_samples.push_back(card_ms_between(spawn_at, *wire_read));
    const auto collected =
        bench.host().request("agent/result", Value{{"agentId", (*spawn_answer)["agentId"]}});
    (void)bench.answer(collected);

    // The card: parked by a turn, then approved.
    const auto parking = bench.send_turn("Park job " + mark);
    const auto card = bench.approval(round - 1);
    if (parking.empty() || !card || !bench.finish_turn(parking)) {
      state.SkipWithError("the spawn was not parked");
      break;
    }
    const auto approve_at = CardClock::now();
    const auto approving =
        bench.host().request("approvals/respond", Value{{"id", *card}, {"action", "approve"}});
    const auto card_read = bench.read_at("Original request:\nCard job " + mark);
    const auto approved = bench.answer(approving);
    if (!card_read || !approved || !approved->contains("approvedTool") ||
        !bench.wait_for_continuations(round)) {
      state.SkipWithError("the approved card did not start its helper");
      break;
    }
    const double ms = card_ms_between(approve_at, *card_read);
    approve_samples.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["approve_median_ms"] = testing::median(approve_samples);
  state.counters["spawn_median_ms"] = testing::median(spawn_samples);
  state.counters["ratio"] = testing::median(spawn_samples) > 0
                                ? testing::median(approve_samples) / testing::median(spawn_samples)
                                : 0;
}
BENCHMARK(ApprovedCardToSubAgentRequest)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavolen::tools
