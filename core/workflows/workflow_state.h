#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "jsonrpc/json_error.h"

namespace tavolen::core::workflows {

// What the scheduler last did with a saved workflow: its "state.json".
struct WorkflowState {
  std::optional<std::int64_t> last_run_at;  // "last_run_at": ms since the Unix epoch
  std::optional<std::int64_t> next_run_at;  // "next_run_at": ms since the Unix epoch
  std::optional<bool> enabled;              // "enabled": on, off, or never set
  bool run_requested = false;               // "run_requested"

  // Reads the whole text of "state.json": one JSON object (unknown members
  // skipped, a member given twice refused) and only white space after it.
  // Null reads as absent for the optional members; the times take integers
  // only.
  static std::expected<WorkflowState, jsonrpc::JsonError> from_json_text(std::string_view text);

  // The text of "state.json": every member on its own line, two spaces in,
  // in the order last_run_at, next_run_at, enabled, run_requested, absent
  // ones as null, and no line break after the closing brace.
  std::string to_pretty_json() const;

  friend bool operator==(const WorkflowState&, const WorkflowState&) = default;
};

}  // namespace tavolen::core::workflows
