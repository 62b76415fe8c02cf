#pragma once

#include <vector>

#include "core/model_client/model_types.h"
#include "core/turn_machinery/turn_machinery.h"
#include "runtime/executor.h"

namespace tavolen::core::turn_machinery {

// The tools a turn may offer the model: the built-in tool specifications,
// then the tools of the connected MCP servers under their model-facing names
// (each server's listing bounded by the manager's time-out; a server that
// fails or is late adds nothing). The machinery must outlive the call.
// Without MCP tools the turn shares the machinery's own list.
runtime::Awaitable<model_client::SharedToolDefs> turn_tool_set(const TurnMachinery& machinery);

}  // namespace tavolen::core::turn_machinery
