#pragma once

#include <string_view>
#include <vector>

#include "core/tools/tool_spec.h"

namespace tavolen::core::tool_catalogue {

using SpecList = std::vector<tools::ToolSpec>;

// The built-in tools as the model is taught them. Every builder returns the
// same fixed list on every call; the texts are the model's only manual for
// these tools, so they are kept word for word.

SpecList builtin_tool_specs();          // fs_read, fs_write, apply_patch, shell_run
SpecList memory_tool_specs();           // memory_recall
SpecList ui_tool_specs();               // mutate_ui
SpecList mutator_tool_specs();          // the seven place and definition writers
SpecList widget_data_tool_specs();      // record_widget_data
SpecList http_tool_specs();             // http_get
SpecList code_mode_tool_specs();        // exec, wait
SpecList workflow_tool_specs();         // workflow_run
SpecList skill_tool_specs();            // skill
SpecList task_card_tool_specs();        // draft_task_card
SpecList spawn_agent_tool_specs();      // spawn_agent
SpecList await_agents_tool_specs();     // await_agents
SpecList redirect_agent_tool_specs();   // redirect_agent
SpecList delegate_to_cli_tool_specs();  // delegate_to_cli

// The whole catalogue of 45 tools: the lists above and the panes' browser
// and terminal tools, each built once, joined in this order: workspace
// tools, memory, ui, browser, terminal,
// mutators, widget data, http, code mode, workflow, skill, task card, spawn,
// await, redirect, delegate.
SpecList all_builtin_tool_specs();

// The catalogue's spec of the tool named exactly `name`, or null for any
// other name (an MCP tool, a tool registered outside the catalogue). The
// table is built once, on first use, and lives as long as the program.
const tools::ToolSpec* find_builtin_tool(std::string_view name);

// The catalogue's routing of the tool named `name`; for any other name the
// default routing (a reading tool on its handler's route, with no gate).
tools::ToolRouting builtin_routing(std::string_view name);

}  // namespace tavolen::core::tool_catalogue
