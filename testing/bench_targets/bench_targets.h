#pragma once

// Speed targets of the benchmarks. A benchmark that has one reports its
// figure beside the baseline it ran with (`report_ratio`); after the run the
// program prints every ratio with its baseline and exits 1 when a target was
// missed or a benchmark failed (bench_targets.cpp, whose entry a program
// linking this library runs instead of Google Benchmark's own).

#include <benchmark/benchmark.h>

#include <string>

namespace tavolen::testing {

// A measured median beside its baseline's, both in milliseconds (or in the
// unit named), whose ratio must be at most `target`.
struct RatioFigures {
  std::string benchmark;  // the benchmark's name, as the summary shows it
  std::string measured;   // what was measured, e.g. "spawn to helper request"
  double measured_ms = 0;
  std::string baseline;  // what it is compared with
  double baseline_ms = 0;
  double target = 0;        // the greatest ratio that meets the target
  std::string unit = "ms";  // of both figures, as the summary shows them
};

// Sets the state's counters ("<prefix>measured_ms", "<prefix>baseline_ms",
// "<prefix>ratio", "<prefix>target") and notes the figures for the summary
// printed at the end of the run. A baseline of 0 ms counts as missed.
void report_ratio(benchmark::State& state, const RatioFigures& figures,
                  const std::string& prefix = "");

}  // namespace tavolen::testing
