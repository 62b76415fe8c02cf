// How a turn's start grows with its conversation: one host on a fresh data
// directory runs one conversation of N short turns (the argument), each
// started only after the last has ended. For every turn the time from
// writing "turn/send" to the fake provider having read the model request is
// taken; the median of the last five turns is reported beside that of the
// first five (from the second: the first waits for the host's start), whose
// ratio must be at most 1.25, with the host's resident memory after a tenth
// of the turns and after all of them. The machine may be shared: compare
// figures taken in one run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "testing/bench_targets/bench_targets.h"
#include "testing/fake_provider_server.h"
#include "testing/sample_statistics.h"
#include "testing/temp_dir.h"
#include "tools/core_host/host_session.h"
#include "tools/core_host/turn_wire.h"

namespace tavolen::tools {
namespace {

using ConversationClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The host's resident set in MiB, read from /proc; 0 when unknown.
double resident_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

void TurnStartOverConversation(benchmark::State& state) {
  const int turns = static_cast<int>(state.range(0));
  constexpr int kEdge = 5;  // turns at either end whose median is compared
  for (auto _ : state) {
    testing::TempDir home;
    testing::FakeProviderServer server;
    HostSession host(home.path() / "data", {{"ANTHROPIC_BASE_URL", server.base_url()},
                                            {"ANTHROPIC_API_KEY", "sk-ant-bench"},
                                            {"HOME", home.path().string()},
                                            {"XDG_DATA_HOME", (home.path() / "xdg").string()}});
    std::vector<double> starts;
    double rss_tenth = 0;
    for (int turn = 0; turn < turns; ++turn) {
      server.enqueue(testing::text_response({"Noted: answer " + std::to_string(turn) + "."}));
      const auto before = server.request_count();
      const auto sent_at = ConversationClock::now();
      const auto id = host.request(
          "turn/send", jsonrpc::Value{{"text", "Question " + std::to_string(turn) +
                                                   ": what is the next step of the plan?"}});
      // The first turn also waits for the host's start.
      if (!server.wait_for_requests(before + 1, milliseconds(turn == 0 ? 120000 : 60000))) {
        state.SkipWithError("the provider received no request");
        return;
      }
      const auto received_at = server.received_at(before);
      if (!received_at) {
        state.SkipWithError("the provider's request went missing");
        return;
      }
      starts.push_back(std::chrono::duration<double, std::milli>(*received_at - sent_at).count());
      const auto reply = host.reply(id, milliseconds(60000));
      if (!reply || !reply->contains("result")) {
        state.SkipWithError("turn/send was not answered");
        return;
      }
      const auto turn_id = (*reply)["result"]["turnId"].get<std::string>();
      if (!host.read_until([&](const jsonrpc::Value& frame) { return ends_turn(frame, turn_id); },
                           milliseconds(60000))) {
        state.SkipWithError("the turn did not end");
        return;
      }
      host.seen.clear();
      if (turn + 1 == std::max(1, turns / 10)) rss_tenth = resident_mib(host.pid());
    }
    const double rss_end = resident_mib(host.pid());
    // The first turn waits for the host's start: the comparison begins at
    // the second.
    const std::vector<double> first(starts.begin() + 1, starts.begin() + 1 + kEdge);
    const std::vector<double> last(starts.end() - kEdge, starts.end());
    testing::report_ratio(state, {.benchmark = "TurnStartOverConversation",
                                  .measured = "turn start, last five of " + std::to_string(turns),
                                  .measured_ms = testing::median(last),
                                  .baseline = "the first five",
                                  .baseline_ms = testing::median(first),
                                  .target = 1.25});
    state.counters["rss_tenth_mib"] = rss_tenth;
    state.counters["rss_end_mib"] = rss_end;
  }
}
BENCHMARK(TurnStartOverConversation)
    ->Arg(150)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
// Only when asked for (--benchmark_filter=.../1000): a thousand turns.
BENCHMARK(TurnStartOverConversation)
    ->Name("TurnStartOverLongConversation")
    ->Arg(1000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tavolen::tools
