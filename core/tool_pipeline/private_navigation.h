#pragma once

// An agent's browser opening an address on this computer or its network.
// The application's address guard refuses such an address as it refuses the
// web fetch; a browser may have good reason to go there (a development
// server on localhost, a router's page), so rather than failing the call,
// the user is asked. Once the user approves, the command goes again with a
// mark that lets it through; the mark is removed from whatever a model
// sends, so only an approval sets it.

#include <nlohmann/json.hpp>

#include "core/tools/dispatch_outcome.h"
#include "core/tools/tool_routing.h"

namespace tavolen::core::tool_pipeline {

// Whether the command opens an address the agent chose ("navigate", "new_tab").
bool opens_address(const tools::PaneCommand& command);

// The arguments without the approval mark, as a model's call must go.
nlohmann::json without_approval_mark(nlohmann::json args);

// The arguments of an approved call, marked as approved.
nlohmann::json with_approval_mark(nlohmann::json args);

// The guard's refusal of an address becomes a question for the user; any
// other outcome stays as it is.
tools::DispatchOutcome ask_for_private_address(tools::DispatchOutcome outcome,
                                               const nlohmann::json& args);

}  // namespace tavolen::core::tool_pipeline
