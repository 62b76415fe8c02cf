/*
 * Starts from the defaults in the struct and replaces a field only when its stored value has the
 * accepted form. The JSON is fetched by stored, a type check turns it into an optional, and
 * value_or keeps the default when that is empty. The preferred CLI has no default and stays empty
 * instead.
 */
#include "core/config/orchestration_settings.h"

#include <string_view>

namespace tavolen::core::config {

namespace {

// Folds a failed read into nullopt, so the type checks below cannot tell it from a missing row.
std::optional<nlohmann::json> stored(const Config& config, std::string_view key) {
  auto value = config.get(key);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// A JSON number that is a positive integer; a number written with a fraction
// or exponent ("2.0", "2e0") reads as floating point and is refused.
std::optional<std::uint64_t> positive_integer(const std::optional<nlohmann::json>& value) {
  if (!value) return std::nullopt;
  // Tested first because is_number_integer is true for unsigned values too: one above the int64_t
  // maximum would turn negative if read as signed, and be refused.
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number > 0) return number;
  } else if (value->is_number_integer()) {
    const auto number = value->get<std::int64_t>();
    // The check above must precede this cast, which would turn -2 into 18446744073709551614.
    if (number > 0) return static_cast<std::uint64_t>(number);
  }
  return std::nullopt;
}

std::optional<bool> boolean(const std::optional<nlohmann::json>& value) {
  if (value && value->is_boolean()) return value->get<bool>();
  return std::nullopt;
}

std::optional<std::string> text(const std::optional<nlohmann::json>& value) {
  if (value && value->is_string()) return value->get<std::string>();
  return std::nullopt;
}

}  // namespace

OrchestrationSettings OrchestrationSettings::read(const std::optional<Config>& config) {
  OrchestrationSettings settings;
  if (!config) return settings;
  settings.inapp_orchestrate =
      boolean(stored(*config, "flags.inapp_orchestrate")).value_or(settings.inapp_orchestrate);
  settings.max_depth =
      positive_integer(stored(*config, "orchestration.maxDepth")).value_or(settings.max_depth);
  settings.max_concurrency = positive_integer(stored(*config, "orchestration.maxConcurrency"))
                                 .value_or(settings.max_concurrency);
  settings.await_timeout_secs = positive_integer(stored(*config, "orchestration.awaitTimeoutSecs"))
                                    .value_or(settings.await_timeout_secs);
  settings.prefer_cli_over_subagent =
      boolean(stored(*config, "orchestration.preferCliOverSubagent"))
          .value_or(settings.prefer_cli_over_subagent);
  settings.preferred_cli = text(stored(*config, "orchestration.preferredCli"));
  settings.review_before_run = boolean(stored(*config, "orchestration.reviewBeforeRun"))
                                   .value_or(settings.review_before_run);
  return settings;
}

}  // namespace tavolen::core::config
