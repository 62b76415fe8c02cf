#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "jsonrpc/json_reader.h"

namespace tavolen::core::workflows {

// When a saved workflow runs: a JSON object tagged by its "kind" member.
struct Trigger {
  struct Once {
    friend bool operator==(const Once&, const Once&) = default;
  };
  struct Cron {
    std::string spec;  // "spec": a cron expression
    friend bool operator==(const Cron&, const Cron&) = default;
  };
  struct Event {
    std::string topic;  // "topic": the event topic
    friend bool operator==(const Event&, const Event&) = default;
  };
  struct Manual {
    friend bool operator==(const Manual&, const Manual&) = default;
  };

  // The kinds in their declared order; manual when "trigger" is absent.
  std::variant<Once, Cron, Event, Manual> value = Manual{};

  // "once", "cron", "event" or "manual".
  std::string_view kind() const;

  // The trigger as its JSON object: "kind", and "spec" or "topic" where the
  // kind carries one.
  nlohmann::json to_json() const;

  // When the trigger next fires after `now_ms` (milliseconds since the Unix
  // epoch): "once" at `now_ms` itself; "cron" at the first second of its
  // schedule strictly later than `now_ms`, in UTC (a five-field spec gets a
  // seconds field of 0 in front; a spec that does not parse, or a schedule
  // with no later second, gives none); "event" and "manual" never.
  std::optional<std::int64_t> next_fire_after(std::int64_t now_ms) const;

  friend bool operator==(const Trigger&, const Trigger&) = default;
};

// Reads a trigger from `value`, which sits at `pointer` in the parsed text
// (so that a member the text gives twice is refused). Members a kind does not
// use are ignored.
std::expected<Trigger, jsonrpc::JsonError> read_trigger(
    const nlohmann::json& value, const jsonrpc::ParsedJson& parsed,
    const nlohmann::json::json_pointer& pointer);

}  // namespace tavolen::core::workflows
