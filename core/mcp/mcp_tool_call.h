#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/mcp/mcp_client.h"
#include "core/mcp/mcp_connection_manager.h"
#include "core/tools/dispatch_outcome.h"
#include "core/tools/tool_dispatcher.h"
#include "runtime/cancellation_token.h"

namespace tavolen::core::mcp {

// The arguments a call carries: a JSON object with at least one member;
// anything else (an empty object, null, a list) means none.
std::optional<nlohmann::json> mcp_call_arguments(const nlohmann::json& args);

// A tool result as the model reads it: {"content": the text items joined by
// "\n" (other kinds left out), "is_error": the result's flag, false when absent}.
nlohmann::json mcp_result_for_model(const nlohmann::json& result);

// Sends one "tools/call" and waits for its response or the user's stop,
// the stop looked at first at every wake-up: a stop wins even when the
// response came in the same instant, and the late response is dropped.
runtime::Awaitable<McpResult> mcp_call_tool(
    McpClient& client, std::string tool, std::optional<nlohmann::json> arguments,
    runtime::CancellationToken cancel,
    std::optional<std::chrono::steady_clock::duration> timeout = std::nullopt);

// One call of a server's tool for the model: approval first when the
// profile in force asks for it (the server sees nothing), then the call.
// Failures are the manager's text, "MCP tool `{server}::{tool}` stopped by
// user", or the client's error text.
runtime::Awaitable<tools::DispatchOutcome> run_mcp_tool(const tools::ToolDispatcher& dispatcher,
                                                        const McpConnectionManager& manager,
                                                        std::string server, std::string tool,
                                                        nlohmann::json args,
                                                        runtime::CancellationToken cancel);

// The same call after the user approved it: no approval check.
runtime::Awaitable<tools::DispatchOutcome> run_approved_mcp_tool(
    const McpConnectionManager& manager, std::string server, std::string tool, nlohmann::json args,
    runtime::CancellationToken cancel);

// A model's call of a model-facing MCP tool name: only names the last
// listing offered are called; any other name is refused as unknown.
runtime::Awaitable<tools::DispatchOutcome> dispatch_mcp_call(
    const tools::ToolDispatcher& dispatcher, const McpConnectionManager& manager,
    std::string_view model_facing_name, nlohmann::json args, runtime::CancellationToken cancel);

}  // namespace tavolen::core::mcp
