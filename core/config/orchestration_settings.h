#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/config/config.h"

namespace tavolen::core::config {

// The settings that govern delegation to other agents and tools, with their
// defaults. A stored value of another form (0, a negative or fractional
// number, a string where a number or boolean is expected, a number where a
// boolean is expected) counts as absent; so does a failed read.
struct OrchestrationSettings {
  bool inapp_orchestrate = true;             // "flags.inapp_orchestrate"
  std::uint64_t max_depth = 3;               // "orchestration.maxDepth"
  std::uint64_t max_concurrency = 4;         // "orchestration.maxConcurrency"
  std::uint64_t await_timeout_secs = 300;    // "orchestration.awaitTimeoutSecs"
  bool prefer_cli_over_subagent = false;     // "orchestration.preferCliOverSubagent"
  std::optional<std::string> preferred_cli;  // "orchestration.preferredCli"
  bool review_before_run = true;             // "orchestration.reviewBeforeRun"

  // Reads every setting; without a store every setting takes its default.
  static OrchestrationSettings read(const std::optional<Config>& config);

  friend bool operator==(const OrchestrationSettings&, const OrchestrationSettings&) = default;
};

}  // namespace tavolen::core::config
