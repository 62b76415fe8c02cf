// Sub-agent latencies through the headless host, against the fake provider,
// each beside its baseline in the same run:
//   - SpawnToSubAgentRequest: from the provider starting to write the last
//     chunk of a `spawn_agent` call to the provider having read the sub-agent's
//     first request, beside the time from writing "turn/send" to the
//     provider having read the chat's request;
//   - SubAgentsEndingTogether: a chat turn spawns sub-agents and awaits them all;
//     their answers are held until every sub-agent has asked, then let go
//     together. From the provider starting to write the last chunk of the
//     last sub-agent's answer to the provider having read the parent's next
//     request (the one carrying the await's result), for 64 sub-agents beside
//     one.
// Each reports the medians in milliseconds and their ratio beside its target
// (at most 1.5 for the spawn, 2 for the endings); the program exits 1 when a
// target is missed. Both ends read the same monotonic clock, and the provider
// stamps each request as it arrives. The provider's answers come from one
// table that parses each request once, and the benchmark scans only the
// requests it has not seen, so neither end's bookkeeping grows with the
// rounds. The machine may be shared: run it pinned to quiet cores (taskset)
// for figures worth comparing.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/config/config.h"
#include "core/storage/db.h"
#include "testing/bench_targets/bench_targets.h"
#include "testing/fake_provider_server.h"
#include "testing/sample_statistics.h"
#include "testing/temp_dir.h"
#include "tools/core_host/agent_wire.h"
#include "tools/core_host/host_session.h"
#include "tools/core_host/turn_wire.h"

namespace tavolen::tools {
namespace {

using Clock = std::chrono::steady_clock;
using jsonrpc::Value;
using std::chrono::milliseconds;
using testing::RatioFigures;
using testing::ReceivedRequest;
using testing::report_ratio;
using testing::ScriptedResponse;
using testing::text_response;

constexpr milliseconds kSubAgentWait{120000};
constexpr int kManySubAgents = 64;
constexpr std::string_view kReport = "A background agent you launched earlier";

double spawn_ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// A provider request as the rules read it: its body parsed once, and the
// text of its last message.
struct ScriptedRequest {
  nlohmann::json body;
  std::string last_text;
};

// The provider's answers as one table of rules, asked in the order they were
// added, behind one responder: each request is parsed once, however many
// rules the rounds add.
class ProviderScript {
 public:
  using Rule = std::function<std::optional<ScriptedResponse>(const ScriptedRequest&)>;

  void add(Rule rule) {
    std::lock_guard lock(mutex_);
    rules_.push_back(std::move(rule));
  }

  // Answers each request whose last message says `needle` with `response`.
  void when_told(std::string needle, ScriptedResponse response) {
    add([needle = std::move(needle),
         response = std::move(response)](const ScriptedRequest& request) {
      return request.last_text.find(needle) == std::string::npos
                 ? std::nullopt
                 : std::optional<ScriptedResponse>(response);
    });
  }

  // Answers each request that carries the answer to tool call `call_id` with
  // `response`.
  void when_answered(std::string call_id, ScriptedResponse response) {
    add([call_id = std::move(call_id),
         response = std::move(response)](const ScriptedRequest& request) {
      return tool_answer(request.body, call_id) ? std::optional<ScriptedResponse>(response)
                                                : std::nullopt;
    });
  }

  testing::Responder responder() {
    return [this](const ReceivedRequest& received) -> std::optional<ScriptedResponse> {
      ScriptedRequest request{received.json(), {}};
      request.last_text = last_message_text(request.body);
      std::lock_guard lock(mutex_);
      for (const auto& rule : rules_) {
        if (auto answer = rule(request)) return answer;
      }
      return std::nullopt;
    };
  }

 private:
  std::mutex mutex_;
  std::vector<Rule> rules_;
};

// What the benchmark keeps of each request the provider received: its last
// message's text and the tool calls it answers.
struct SeenRequest {
  std::string last_text;
  std::vector<std::string> answered_calls;
};

SeenRequest seen_request(const ReceivedRequest& request) {
  const auto body = request.json();
  SeenRequest seen{last_message_text(body), {}};
  if (!body.is_object() || !body.contains("messages") || body["messages"].empty()) return seen;
  const auto& content = body["messages"].back()["content"];
  if (!content.is_array()) return seen;
  for (const auto& block : content) {
    if (block.value("type", "") == "tool_result") {
      seen.answered_calls.push_back(block.value("tool_use_id", ""));
    }
  }
  return seen;
}

// A host on a fresh data directory whose settings let `concurrency` sub-agents
// run at once, answering its chat's reports and a first turn.
class AgentBench {
 public:
  explicit AgentBench(std::uint64_t concurrency) {
    const auto data = dir_.path() / "data";
    std::filesystem::create_directories(data);
    if (auto db = core::storage::Db::open(data / "tavolen.db")) {
      (void)core::config::Config(*db).set("orchestration.maxConcurrency", concurrency);
    }
    server_.respond_with(script_.responder());
    script_.when_told(std::string(kReport), text_response({"Noted."}));
    script_.when_told("warm up", text_response({"warm"}));
    host_ = std::make_unique<HostSession>(
        data, std::map<std::string, std::string>{
                  {"ANTHROPIC_BASE_URL", server_.base_url()},
                  {"ANTHROPIC_API_KEY", "sk-ant-bench"},
                  {"HOME", (dir_.path() / "home").string()},
                  {"XDG_DATA_HOME", (dir_.path() / "home" / "data").string()},
                  {"XDG_CONFIG_HOME", (dir_.path() / "home" / "config").string()}});
    if (host_->started()) warm_ = !send_turn("warm up").empty();
  }

  bool ready() const { return warm_; }
  testing::FakeProviderServer& server() { return server_; }
  ProviderScript& script() { return script_; }
  HostSession& host() { return *host_; }

  // Writes "turn/send"; gives the turn id once the reply came, else empty.
  std::string send_turn(const std::string& text) {
    const auto id = host_->request("turn/send", Value{{"text", text}});
    const auto reply = host_->reply(id, kSubAgentWait);
    if (!reply || !reply->contains("result")) return {};
    return (*reply)["result"]["turnId"].get<std::string>();
  }

  bool finish_turn(const std::string& turn_id) {
    return host_->read_until([&](const Value& frame) { return ends_turn(frame, turn_id); },
                             kSubAgentWait);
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
    return host_->read_until([&](const Value&) { return enough(); }, kSubAgentWait);
  }

  // Reads the requests that came since the last look; what came so far.
  const std::vector<SeenRequest>& seen_requests() {
    for (const auto& request : server_.requests_since(seen_.size())) {
      seen_.push_back(seen_request(request));
    }
    return seen_;
  }

  // The indexes of the requests whose last message says `needle`.
  std::vector<std::size_t> requests_told(const std::string& needle) {
    std::vector<std::size_t> found;
    const auto& seen = seen_requests();
    for (std::size_t i = 0; i < seen.size(); ++i) {
      if (seen[i].last_text.find(needle) != std::string::npos) found.push_back(i);
    }
    return found;
  }

  // The index of the last request that answers tool call `call_id`.
  std::optional<std::size_t> request_answering(const std::string& call_id) {
    std::optional<std::size_t> found;
    const auto& seen = seen_requests();
    for (std::size_t i = 0; i < seen.size(); ++i) {
      const auto& calls = seen[i].answered_calls;
      if (std::find(calls.begin(), calls.end(), call_id) != calls.end()) found = i;
    }
    return found;
  }

  // Waits until `count` requests say `needle`; their indexes (fewer on
  // time-out).
  std::vector<std::size_t> wait_for_requests_told(const std::string& needle, std::size_t count) {
    const auto deadline = Clock::now() + kSubAgentWait;
    for (;;) {
      auto found = requests_told(needle);
      if (found.size() >= count || Clock::now() > deadline) return found;
      (void)server_.wait_for_requests(seen_.size() + 1, milliseconds(1000));
    }
  }

  // Waits for the first request that says `needle`.
  std::optional<std::size_t> wait_for_request_told(const std::string& needle) {
    const auto found = wait_for_requests_told(needle, 1);
    if (found.empty()) return std::nullopt;
    return found.front();
  }

 private:
  testing::TempDir dir_;
  testing::FakeProviderServer server_;
  ProviderScript script_;
  std::unique_ptr<HostSession> host_;
  std::vector<SeenRequest> seen_;
  bool warm_ = false;
};

void SpawnToSubAgentRequest(benchmark::State& state) {
  AgentBench bench(4);
  if (!bench.ready()) {
    state.SkipWithError("the host did not finish a first turn");
    return;
  }
  std::vector<double> spawn_samples, send_samples;
  std::size_t continuations = 0;
  int round = 0;
  for (auto _ : state) {
    ++round;
    const std::string mark = "#" + std::to_string(round) + "#";
    auto& server = bench.server();
    auto& script = bench.script();
    script.when_told("Plain question " + mark, text_response({"Plain answer."}));
    script.when_told("Delegate job " + mark,
                     tool_call("toolu_spawn_" + std::to_string(round), "spawn_agent",
                               Value{{"task", "Helper job " + mark}, {"label", "Helper"}}));
    script.when_answered("toolu_spawn_" + std::to_string(round), text_response({"Launched."}));
    script.when_told("Helper job " + mark, text_response({"Helper done."}));

    // The baseline: "turn/send" to the chat's request.
    const auto sent_at = Clock::now();
    const auto plain = bench.send_turn("Plain question " + mark);
    const auto plain_request = bench.wait_for_request_told("Plain question " + mark);
    if (plain.empty() || !plain_request || !bench.finish_turn(plain)) {
      state.SkipWithError("the plain turn did not run");
      break;
    }
    const auto plain_asked_at = server.received_at(*plain_request);
    if (!plain_asked_at) {
      state.SkipWithError("the plain turn's request went");
      break;
    }
    send_samples.push_back(spawn_ms_between(sent_at, *plain_asked_at));

    // The spawn: the end of the call to the sub-agent's first request.
    const auto delegating = bench.send_turn("Delegate job " + mark);
    const auto call = bench.wait_for_request_told("Delegate job " + mark);
    const auto sub_agent = bench.wait_for_request_told("Helper job " + mark);
    if (delegating.empty() || !call || !sub_agent || !bench.finish_turn(delegating) ||
        !bench.wait_for_continuations(++continuations)) {
      state.SkipWithError("the spawning turn did not run");
      break;
    }
    const auto call_chunks = server.chunk_times(*call);
    if (call_chunks.empty()) {
      state.SkipWithError("the spawn call was not written");
      break;
    }
    const auto sub_agent_asked_at = server.received_at(*sub_agent);
    if (!sub_agent_asked_at) {
      state.SkipWithError("the sub-agent's request went");
      break;
    }
    const double ms = spawn_ms_between(call_chunks.back(), *sub_agent_asked_at);
    spawn_samples.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  report_ratio(state, {.benchmark = "SpawnToSubAgentRequest",
                       .measured = "spawn_agent call to the helper's request",
                       .measured_ms = testing::median(spawn_samples),
                       .baseline = "turn/send to the chat's request",
                       .baseline_ms = testing::median(send_samples),
                       .target = 1.5});
}
BENCHMARK(SpawnToSubAgentRequest)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

// One round: a chat turn spawns `sub_agents` sub-agents and awaits them; their
// answers are let go together once all have asked. The time from the last
// chunk of the last answer to the parent's next request; none on failure.
std::optional<double> sub_agents_ending_together(AgentBench& bench, int round, int sub_agents,
                                                 std::size_t& continuations) {
  auto& server = bench.server();
  auto& script = bench.script();
  const std::string mark = "#" + std::to_string(round) + "#";
  const std::string fan_id = "toolu_fan_" + std::to_string(round) + "_";
  const std::string await_id = "toolu_await_" + std::to_string(round);
  std::vector<std::tuple<std::string, std::string, Value>> spawns;
  spawns.reserve(static_cast<std::size_t>(sub_agents));
  for (int i = 0; i < sub_agents; ++i) {
    spawns.emplace_back(fan_id + std::to_string(i), "spawn_agent",
                        Value{{"task", "Part " + std::to_string(i) + " of round " + mark},
                              {"label", "Part " + std::to_string(i)}});
  }
  script.when_told("Fan out " + mark, tool_calls(spawns));
  script.add([fan_id, await_id,
              sub_agents](const ScriptedRequest& request) -> std::optional<ScriptedResponse> {
    if (!tool_answer(request.body, fan_id + "0")) return std::nullopt;
    Value ids = Value::array();
    for (int i = 0; i < sub_agents; ++i) {
      const auto spawned = tool_answer(request.body, fan_id + std::to_string(i));
      if (spawned) ids.push_back(spawned->value("agent_id", ""));
    }
    return tool_call(await_id, "await_agents", Value{{"agent_ids", ids}});
  });
  script.when_answered(await_id, text_response({"All parts done."}));
  std::promise<void> let_go;
  const auto released = let_go.get_future().share();
  auto answer = text_response({"Part done."});
  answer.hold = [released] { released.wait(); };
  script.when_told("of round " + mark, answer);

  const auto turn = bench.send_turn("Fan out " + mark);
  // Every sub-agent has asked before any answer goes.
  const auto asked =
      bench.wait_for_requests_told("of round " + mark, static_cast<std::size_t>(sub_agents));
  let_go.set_value();
  if (turn.empty() || asked.size() != static_cast<std::size_t>(sub_agents)) return std::nullopt;
  if (!bench.finish_turn(turn) || !bench.wait_for_continuations(++continuations)) {
    return std::nullopt;
  }
  const auto next = bench.request_answering(await_id);
  if (!next) return std::nullopt;
  Clock::time_point last_end{};
  for (const auto index : asked) {
    const auto chunks = server.chunk_times(index);
    if (chunks.empty()) return std::nullopt;
    last_end = std::max(last_end, chunks.back());
  }
  const auto next_asked_at = server.received_at(*next);
  if (!next_asked_at) return std::nullopt;
  return spawn_ms_between(last_end, *next_asked_at);
}

void SubAgentsEndingTogether(benchmark::State& state) {
  AgentBench bench(kManySubAgents);
  if (!bench.ready()) {
    state.SkipWithError("the host did not finish a first turn");
    return;
  }
  std::vector<double> one_samples, many_samples;
  std::size_t continuations = 0;
  int round = 0;
  for (auto _ : state) {
    const auto one = sub_agents_ending_together(bench, ++round, 1, continuations);
    const auto many = sub_agents_ending_together(bench, ++round, kManySubAgents, continuations);
    if (!one || !many) {
      state.SkipWithError("a round did not run through");
      break;
    }
    one_samples.push_back(*one);
    many_samples.push_back(*many);
    state.SetIterationTime(*many / 1000.0);
  }
  report_ratio(state, {.benchmark = "SubAgentsEndingTogether",
                       .measured = "64 helpers ending to the parent's request",
                       .measured_ms = testing::median(many_samples),
                       .baseline = "one helper",
                       .baseline_ms = testing::median(one_samples),
                       .target = 2});
}
BENCHMARK(SubAgentsEndingTogether)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavolen::tools
