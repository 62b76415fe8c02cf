#pragma once

#include <nlohmann/json.hpp>

#include "core/tools/tool_dispatcher.h"
#include "core/tools/tool_handler.h"
#include "core/ui_layout/ui_layout_store.h"

namespace tavolen::core::tools {

// "mutate_ui": the model's JSON Patch against the dashboard's layout, stored
// by the layout store as a new version. Answers {"version"}; a store failure
// reaches the model as the error's text (kind prefix included).
class MutateUi final : public ToolHandler {
 public:
  explicit MutateUi(ui_layout::UiLayoutStore store) : store_(std::move(store)) {}

  ToolEffect effect() const override { return ToolEffect::Write; }
  ToolResult call(const nlohmann::json& args) const override;

 private:
  ui_layout::UiLayoutStore store_;
};

// Registers "mutate_ui" over the dashboard's layout.
void register_mutate_ui_tool(ToolDispatcher& dispatcher, ui_layout::UiLayoutStore store);

}  // namespace tavolen::core::tools
