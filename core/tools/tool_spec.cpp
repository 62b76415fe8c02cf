/*
 * Builds the definition shown to the model from a spec; `routing` and `edits_task_goals` stay out
 * of it.
 */
#include "core/tools/tool_spec.h"

namespace tavolen::core::tools {

model_client::ToolDef ToolSpec::tool_def() const {
  return model_client::ToolDef{name, summary + "\n\nWhen to use: " + when_to_use, input_schema};
}

}  // namespace tavolen::core::tools
