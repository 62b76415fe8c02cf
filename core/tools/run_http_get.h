#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "core/tools/tool_dispatcher.h"
#include "runtime/cancellation_token.h"
#include "runtime/executor.h"

namespace tavolen::core::tools {

// The awaited step of an egress call that the permission checks let
// through: starts the handler registered under `name` with the dispatcher's
// egress gate and waits for its answer or the user's stop, the stop looked at
// first. Texts: "unknown tool: {name}", "http_get stopped by user" (the
// worker is not interrupted; its late answer is dropped), "http_get worker
// died" (it ended without answering), or the handler's own error.
runtime::Awaitable<ToolResult> run_http_get(const ToolDispatcher& dispatcher, std::string_view name,
                                            nlohmann::json args, runtime::CancellationToken token);

}  // namespace tavolen::core::tools
