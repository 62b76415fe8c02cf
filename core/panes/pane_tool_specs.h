#pragma once

#include <vector>

#include "core/tools/tool_spec.h"

namespace tavolen::core::panes {

// The tools that drive the panes the user sees, as the model is taught them
// and as the pipeline routes them: each carries the pane command it sends.

std::vector<tools::ToolSpec> browser_tool_specs();   // the 18 browser_* tools
std::vector<tools::ToolSpec> terminal_tool_specs();  // terminal_read, terminal_type, terminal_key

// The routing of a pane tool: its command, sent once `gate` holds.
tools::ToolRouting pane_routing(tools::ToolGate gate, tools::PaneCommand command);

}  // namespace tavolen::core::panes
