// The benchmark program's entry: runs the benchmarks as Google Benchmark's
// own main does, then prints each ratio that a benchmark reported beside its
// baseline and target, and exits 1 when a target was missed or a benchmark
// did not run through.

#include "testing/bench_targets/bench_targets.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace tavolen::testing {
namespace {

struct NotedRatio {
  RatioFigures figures;
  double ratio = 0;
  bool met = false;
};

std::mutex& noted_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<NotedRatio>& noted_ratios() {
  static std::vector<NotedRatio> noted;
  return noted;
}

// The console's report, noting every run that ended in an error.
class FailureNotingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred) failed_ = true;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  bool failed() const { return failed_; }

 private:
  bool failed_ = false;
};

// Prints the summary; true when every target was met.
bool print_ratio_summary() {
  std::lock_guard lock(noted_mutex());
  bool all_met = true;
  for (const auto& noted : noted_ratios()) {
    const char* unit = noted.figures.unit.c_str();
    std::printf("%s: %s %.2f %s against %s %.2f %s: ratio %.2f, target <= %.2f: %s\n",
                noted.figures.benchmark.c_str(), noted.figures.measured.c_str(),
                noted.figures.measured_ms, unit, noted.figures.baseline.c_str(),
                noted.figures.baseline_ms, unit, noted.ratio, noted.figures.target,
                noted.met ? "met" : "MISSED");
    all_met = all_met && noted.met;
  }
  return all_met;
}

}  // namespace

void report_ratio(benchmark::State& state, const RatioFigures& figures, const std::string& prefix) {
  const double ratio = figures.baseline_ms > 0 ? figures.measured_ms / figures.baseline_ms : 0;
  const bool met = figures.baseline_ms > 0 && ratio <= figures.target;
  state.counters[prefix + "measured_ms"] = figures.measured_ms;
  state.counters[prefix + "baseline_ms"] = figures.baseline_ms;
  state.counters[prefix + "ratio"] = ratio;
  state.counters[prefix + "target"] = figures.target;
  std::lock_guard lock(noted_mutex());
  noted_ratios().push_back({figures, ratio, met});
}

}  // namespace tavolen::testing

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tavolen::testing::FailureNotingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::fflush(stdout);
  const bool met = tavolen::testing::print_ratio_summary();
  return met && !reporter.failed() ? 0 : 1;
}
