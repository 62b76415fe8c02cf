/*
 * Joins the lists of the separate spec builders into one catalogue and answers lookups by tool
 * name from a table built out of it. Routing lookups go through the same table.
 */
#include <functional>
#include <map>
#include <string>

#include "core/panes/pane_tool_specs.h"
#include "core/tool_catalogue/tool_catalogue.h"

namespace tavolen::core::tool_catalogue {

SpecList all_builtin_tool_specs() {
  SpecList catalogue;
  for (SpecList (*builder)() :
       {builtin_tool_specs, memory_tool_specs, ui_tool_specs, panes::browser_tool_specs,
        panes::terminal_tool_specs, mutator_tool_specs, widget_data_tool_specs, http_tool_specs,
        code_mode_tool_specs, workflow_tool_specs, skill_tool_specs, task_card_tool_specs,
        spawn_agent_tool_specs, await_agents_tool_specs, redirect_agent_tool_specs,
        delegate_to_cli_tool_specs}) {
    // The temporary list lives until this loop ends, so its specs can be moved out.
    for (tools::ToolSpec& spec : builder()) catalogue.push_back(std::move(spec));
  }
  return catalogue;
}

const tools::ToolSpec* find_builtin_tool(std::string_view name) {
  // Built once, on first use, and never changed, so returned pointers stay valid until static
  // destruction.
  static const std::map<std::string, tools::ToolSpec, std::less<>> table = [] {
    std::map<std::string, tools::ToolSpec, std::less<>> by_name;
    for (tools::ToolSpec& spec : all_builtin_tool_specs()) {
      // Copied first because spec is moved in the same call; emplace keeps the first spec of a
      // duplicate name.
      std::string key = spec.name;
      by_name.emplace(std::move(key), std::move(spec));
    }
    return by_name;
  }();
  const auto found = table.find(name);
  return found == table.end() ? nullptr : &found->second;
}

tools::ToolRouting builtin_routing(std::string_view name) {
  const tools::ToolSpec* spec = find_builtin_tool(name);
  return spec ? spec->routing : tools::ToolRouting{};
}

}  // namespace tavolen::core::tool_catalogue
