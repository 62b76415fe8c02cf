#include "core/tool_catalogue/tool_catalogue.h"

namespace tavolen::core::tool_catalogue {

SpecList all_builtin_tool_specs() {
  SpecList catalogue;
  for (SpecList (*builder)() :
       {builtin_tool_specs, memory_tool_specs, ui_tool_specs, browser_tool_specs,
        mutator_tool_specs, widget_data_tool_specs, http_tool_specs, code_mode_tool_specs,
        workflow_tool_specs, skill_tool_specs, task_card_tool_specs, spawn_agent_tool_specs,
        await_agents_tool_specs, redirect_agent_tool_specs, delegate_to_cli_tool_specs}) {
    for (tools::ToolSpec& spec : builder()) catalogue.push_back(std::move(spec));
  }
  return catalogue;
}

}  // namespace tavolen::core::tool_catalogue
