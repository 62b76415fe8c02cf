// What opening a long conversation costs beside its transcript. One host on
// a fresh data directory runs a conversation of N short turns (the
// argument) through the fake provider, each started only after the last has
// ended, as TurnStartOverConversation does; every line of its transcript
// stores the model request whole, so the file is large. Then, in each of
// several rounds, a fresh host on that directory is asked what the page asks
// when it opens the thread ("thread/resume", then "thread/messages"), timed
// from writing the first request to reading the second's answer; its
// resident set is read from /proc before and after (its peak reset first),
// and python3 makes one pass of json.loads over every line of the same file.
// Targets: the read's median at most the Python pass's, and the host's
// resident growth (after the read, and at its peak) at most a quarter of the
// file's size.
//
// TAVOLEN_BASELINE_CORE may name another build of tavolen-core (an older
// one): it reads the same conversation in the same rounds, and its figures
// are reported beside (counters "baseline_*", no target). The machine may be
// shared: compare figures taken in one run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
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

using ReadClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr double kMiB = 1024.0 * 1024.0;
constexpr int kRounds = 5;

// A field of /proc/PID/status in MiB ("VmRSS", "VmHWM"); none when unknown.
std::optional<double> status_mib(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return std::nullopt;
}

// Starts the peak resident set (VmHWM) afresh from the present one.
bool reset_peak(pid_t pid) {
  std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// The seconds of one pass of Python's json.loads over every line of the
// file, timed inside the interpreter (its start is not counted).
std::optional<double> python_pass_seconds(const std::filesystem::path& transcript) {
  const std::string command =
      "python3 -c 'import json, sys, time\n"
      "began = time.perf_counter()\n"
      "with open(sys.argv[1], \"rb\") as f:\n"
      "    for line in f:\n"
      "        json.loads(line)\n"
      "print(time.perf_counter() - began)' '" +
      transcript.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  char answer[64] = {};
  const bool read = std::fgets(answer, sizeof answer, pipe) != nullptr;
  if (::pclose(pipe) != 0 || !read) return std::nullopt;
  return std::strtod(answer, nullptr);
}

struct HostEnvironment {
  std::filesystem::path data_dir;
  std::map<std::string, std::string> env;
};

// Runs `turns` short turns on the host's chat; the thread's id, none when a
// turn did not end.
std::optional<std::string> hold_conversation(const HostEnvironment& where,
                                             testing::FakeProviderServer& server, int turns) {
  HostSession host(where.data_dir, where.env);
  for (int turn = 0; turn < turns; ++turn) {
    server.enqueue(testing::text_response({"Noted: answer " + std::to_string(turn) + "."}));
    const auto id = host.request(
        "turn/send", jsonrpc::Value{{"text", "Question " + std::to_string(turn) +
                                                 ": what is the next step of the plan?"}});
    const auto reply = host.reply(id, milliseconds(turn == 0 ? 120000 : 60000));
    if (!reply || !reply->contains("result")) return std::nullopt;
    const auto turn_id = (*reply)["result"]["turnId"].get<std::string>();
    if (!host.read_until([&](const jsonrpc::Value& frame) { return ends_turn(frame, turn_id); },
                         milliseconds(60000))) {
      return std::nullopt;
    }
    host.seen.clear();
  }
  auto listed = host.reply(host.request("thread/list"), milliseconds(60000));
  if (!listed || (*listed)["result"]["threads"].empty()) return std::nullopt;
  const std::string thread_id = (*listed)["result"]["threads"][0]["threadId"];
  if (host.finish(milliseconds(60000)) != 0) return std::nullopt;
  return thread_id;
}

struct OpenedThread {
  double milliseconds = 0;
  double resident_growth_mib = 0;  // VmRSS after the read less VmRSS before
  double peak_growth_mib = 0;      // VmHWM after the read less VmRSS before
  jsonrpc::Value messages;
};

// A fresh host, started and idle, opens the thread as the page does.
std::optional<OpenedThread> open_thread(const HostEnvironment& where, const std::string& program,
                                        const std::string& thread_id) {
  HostSession host(where.data_dir, where.env, program);
  // Started: it answers.
  if (!host.reply(host.request("thread/list"), milliseconds(120000))) return std::nullopt;
  const auto rss_before = status_mib(host.pid(), "VmRSS");
  if (!rss_before || !reset_peak(host.pid())) return std::nullopt;
  const auto began = ReadClock::now();
  // One after the other, as the page asks.
  const auto resumed = host.reply(
      host.request("thread/resume", jsonrpc::Value{{"threadId", thread_id}}), milliseconds(300000));
  const auto answer =
      host.reply(host.request("thread/messages", jsonrpc::Value{{"thread_id", thread_id}}),
                 milliseconds(300000));
  const auto ended = ReadClock::now();
  const auto rss_after = status_mib(host.pid(), "VmRSS");
  const auto peak = status_mib(host.pid(), "VmHWM");
  if (!resumed || !resumed->contains("result") || !answer || !answer->contains("result") ||
      !rss_after || !peak) {
    return std::nullopt;
  }
  OpenedThread opened{std::chrono::duration<double, std::milli>(ended - began).count(),
                      *rss_after - *rss_before, *peak - *rss_before, (*answer)["result"]};
  if (host.finish(milliseconds(60000)) != 0) return std::nullopt;
  return opened;
}

struct ReadSamples {
  std::vector<double> milliseconds, resident_mib, peak_mib;
  void add(const OpenedThread& opened) {
    milliseconds.push_back(opened.milliseconds);
    resident_mib.push_back(opened.resident_growth_mib);
    peak_mib.push_back(opened.peak_growth_mib);
  }
};

void ReadLongConversation(benchmark::State& state) {
  const int turns = static_cast<int>(state.range(0));
  const char* baseline_core = std::getenv("TAVOLEN_BASELINE_CORE");
  for (auto _ : state) {
    testing::TempDir home;
    testing::FakeProviderServer server;
    const HostEnvironment where{home.path() / "data",
                                {{"ANTHROPIC_BASE_URL", server.base_url()},
                                 {"ANTHROPIC_API_KEY", "sk-ant-bench"},
                                 {"HOME", home.path().string()},
                                 {"XDG_DATA_HOME", (home.path() / "xdg").string()}}};
    const auto thread_id = hold_conversation(where, server, turns);
    if (!thread_id) {
      state.SkipWithError("the conversation did not run through");
      return;
    }
    const auto transcript = where.data_dir / "sessions" / (*thread_id + ".jsonl");
    std::error_code error;
    const double file_mib =
        static_cast<double>(std::filesystem::file_size(transcript, error)) / kMiB;
    if (error) {
      state.SkipWithError("the transcript is missing");
      return;
    }
    std::vector<double> python_ms;
    ReadSamples reads, baseline_reads;
    for (int round = 0; round < kRounds; ++round) {
      const auto python = python_pass_seconds(transcript);
      const auto opened = open_thread(where, TAVOLEN_CORE_HOST_PATH, *thread_id);
      if (!python || !opened) {
        state.SkipWithError("a read did not run through");
        return;
      }
      python_ms.push_back(*python * 1000);
      reads.add(*opened);
      if (opened->messages["messages"].size() != static_cast<std::size_t>(2 * turns)) {
        state.SkipWithError("the messages are not the conversation's");
        return;
      }
      if (baseline_core == nullptr) continue;
      const auto old = open_thread(where, baseline_core, *thread_id);
      if (!old || old->messages != opened->messages) {
        state.SkipWithError("the baseline host read the thread otherwise");
        return;
      }
      baseline_reads.add(*old);
    }
    const double python = testing::median(python_ms);
    testing::report_ratio(state, {.benchmark = "ReadLongConversation",
                                  .measured = "thread/resume + thread/messages of " +
                                              std::to_string(turns) + " turns",
                                  .measured_ms = testing::median(reads.milliseconds),
                                  .baseline = "python3 json.loads of every line",
                                  .baseline_ms = python,
                                  .target = 1});
    testing::report_ratio(state,
                          {.benchmark = "ReadLongConversation",
                           .measured = "resident growth of the host",
                           .measured_ms = testing::median(reads.resident_mib),
                           .baseline = "the transcript",
                           .baseline_ms = file_mib,
                           .target = 0.25,
                           .unit = "MiB"},
                          "rss_");
    testing::report_ratio(state,
                          {.benchmark = "ReadLongConversation",
                           .measured = "peak resident growth of the host",
                           .measured_ms = testing::median(reads.peak_mib),
                           .baseline = "the transcript",
                           .baseline_ms = file_mib,
                           .target = 0.25,
                           .unit = "MiB"},
                          "peak_");
    state.counters["file_mib"] = file_mib;
    if (baseline_core != nullptr) {
      const double old_ms = testing::median(baseline_reads.milliseconds);
      std::printf(
          "ReadLongConversation, baseline %s: %.2f ms (ratio %.2f to python3), resident "
          "growth %.2f MiB (%.3f of the file), peak %.2f MiB (%.3f)\n",
          baseline_core, old_ms, old_ms / python, testing::median(baseline_reads.resident_mib),
          testing::median(baseline_reads.resident_mib) / file_mib,
          testing::median(baseline_reads.peak_mib),
          testing::median(baseline_reads.peak_mib) / file_mib);
      state.counters["baseline_ms"] = old_ms;
      state.counters["baseline_ratio"] = old_ms / python;
      state.counters["baseline_rss_mib"] = testing::median(baseline_reads.resident_mib);
      state.counters["baseline_peak_mib"] = testing::median(baseline_reads.peak_mib);
    }
  }
}
BENCHMARK(ReadLongConversation)->Arg(300)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tavolen::tools
