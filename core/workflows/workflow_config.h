#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/workflows/trigger.h"
#include "jsonrpc/json_error.h"

namespace tavolen::core::workflows {

// When and how a saved workflow runs: its "config.json".
struct WorkflowConfig {
  Trigger trigger;                          // "trigger"; manual when absent
  nlohmann::json parameters;                // "parameters": any value; null when absent
  std::optional<std::string> browser_mode;  // "browser_mode"; null reads as absent

  // Reads the whole text of "config.json": one JSON object (unknown members
  // skipped, a member given twice refused) and only white space after it.
  static std::expected<WorkflowConfig, jsonrpc::JsonError> from_json_text(std::string_view text);

  friend bool operator==(const WorkflowConfig&, const WorkflowConfig&) = default;
};

}  // namespace tavolen::core::workflows
