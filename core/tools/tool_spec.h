#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "core/model_client/model_types.h"
#include "core/tools/tool_routing.h"

namespace tavolen::core::tools {

// A built-in tool: as the model sees it, and how the pipeline routes it.
struct ToolSpec {
  std::string name;
  std::string summary;
  std::string when_to_use;
  nlohmann::json input_schema;  // JSON Schema of the arguments
  ToolRouting routing;
  // Offered to a turn that edits the goals of a task file, which may only
  // read files and patch them.
  bool edits_task_goals = false;

  // The provider's tool definition: the name, the description formed as the
  // summary, "\n\nWhen to use: " and the when-to-use sentence, and the schema.
  model_client::ToolDef tool_def() const;

  friend bool operator==(const ToolSpec&, const ToolSpec&) = default;
};

}  // namespace tavolen::core::tools
