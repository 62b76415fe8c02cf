#pragma once

#include <memory>
#include <nlohmann/json.hpp>

#include "core/tools/tool_handler.h"
#include "core/workflows/workflows_manager.h"

namespace tavolen::core::tools {

// "workflow_run": asks for a one-off run of a saved workflow by recording
// the request in its "state.json"; nothing starts a run from that record.
// Answers {"slug", "status": "queued"}; a workflows manager's failure (no
// such workflow, a slug that is not one plain path component) reaches the
// model as the error's text.
class RunWorkflow final : public ToolHandler {
 public:
  explicit RunWorkflow(std::shared_ptr<const workflows::WorkflowsManager> workflows)
      : workflows_(std::move(workflows)) {}

  ToolEffect effect() const override { return ToolEffect::Write; }
  // The workflow's folder, where the request is recorded.
  std::vector<std::filesystem::path> places_written(const nlohmann::json& args) const override;
  ToolResult call(const nlohmann::json& args) const override;

 private:
  std::shared_ptr<const workflows::WorkflowsManager> workflows_;
};

}  // namespace tavolen::core::tools
