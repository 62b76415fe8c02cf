/*
 * Carries a model's tool call to an MCP server and turns the answer into what the model reads.
 * dispatch_mcp_call resolves the offered name to a server and tool, run_mcp_tool holds the call
 * back when the policy wants approval, run_approved_mcp_tool finds the client, and mcp_call_tool
 * races the request against the cancellation token. An answer the server flags as an error is
 * still Completed; Failed is for calls that got no usable answer. The dispatcher, manager and
 * client are passed by reference, so they must outlive the awaited call.
 */
#include "core/mcp/mcp_tool_call.h"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/mcp/mcp_error.h"
#include "runtime/own_strand.h"

namespace tavolen::core::mcp {

namespace asio = boost::asio;
using nlohmann::json;
using runtime::Awaitable;

namespace {

base::Error stopped(std::string_view server, std::string_view tool) {
  return stopped_failure("MCP tool `" + std::string(server) + "::" + std::string(tool) +
                         "` stopped by user");
}

// None when the stop came first. On a strand of its own, so that the loser's
// cancellation never runs beside its start.
Awaitable<std::optional<McpResult>> race_call_and_stop(
    McpClient& client, std::string tool, std::optional<json> arguments,
    runtime::CancellationToken cancel, std::optional<std::chrono::steady_clock::duration> timeout) {
  using namespace asio::experimental::awaitable_operators;
  // Creating the awaitables starts nothing; both begin when the combined one is awaited. The stop
  // is the left operand, so winner index 0 means the stop and index 1 holds the call's result.
  // Swapping the operands would swap these meanings.
  auto stop = cancel.cancelled();
  auto call = client.call_tool(std::move(tool), std::move(arguments), timeout);
  auto first = std::move(stop) || std::move(call);
  auto winner = co_await std::move(first);
  if (winner.index() == 0) co_return std::nullopt;
  co_return std::move(std::get<1>(winner));
}

}  // namespace

std::optional<json> mcp_call_arguments(const json& args) {
  if (args.is_object() && !args.empty()) return args;
  return std::nullopt;
}

json mcp_result_for_model(const json& result) {
  std::string content;
  // Tracks whether an item was added, which an empty content could not tell: the texts "" and "z"
  // must give "\nz", not "z".
  bool first = true;
  bool is_error = false;
  if (result.is_object()) {
    if (const auto items = result.find("content"); items != result.end() && items->is_array()) {
      for (const auto& item : *items) {
        if (!item.is_object() || item.value("type", "") != "text") continue;
        const auto text = item.find("text");
        if (text == item.end() || !text->is_string()) continue;
        if (!first) content += '\n';
        content += text->get_ref<const std::string&>();
        first = false;
      }
    }
    if (const auto flag = result.find("isError"); flag != result.end() && flag->is_boolean()) {
      is_error = flag->get<bool>();
    }
  }
  return json{{"content", std::move(content)}, {"is_error", is_error}};
}

Awaitable<McpResult> mcp_call_tool(McpClient& client, std::string tool,
                                   std::optional<json> arguments, runtime::CancellationToken cancel,
                                   std::optional<std::chrono::steady_clock::duration> timeout) {
  const std::string server = client.server_name();
  // A stop that came earlier ends the call here, before the client is asked to send anything.
  if (cancel.is_cancelled()) co_return std::unexpected(stopped(server, tool));
  // The tool name is copied, not moved, because the stop message after the race still needs it.
  auto race = race_call_and_stop(client, tool, std::move(arguments), cancel, timeout);
  auto raced = runtime::on_own_strand(std::move(race));
  auto outcome = co_await std::move(raced);
  // The stop is looked at first: an answer in the same instant loses to it.
  if (!outcome || cancel.is_cancelled()) co_return std::unexpected(stopped(server, tool));
  // An outcome is present here, but it may itself hold the client's error, which goes on to the
  // caller unchanged.
  co_return std::move(*outcome);
}

Awaitable<tools::DispatchOutcome> run_approved_mcp_tool(const McpConnectionManager& manager,
                                                        std::string server, std::string tool,
                                                        json args,
                                                        runtime::CancellationToken cancel) {
  auto arguments = mcp_call_arguments(args);
  auto client = manager.client(server);
  // No client means no call: the manager's own text becomes the failure, as with a server name it
  // does not know.
  if (!client) co_return tools::Failed{client.error().to_string()};
  auto calling = mcp_call_tool(**client, tool, std::move(arguments), std::move(cancel));
  auto result = co_await std::move(calling);
  if (!result) co_return tools::Failed{result.error().to_string()};
  co_return tools::Completed{mcp_result_for_model(*result)};
}

Awaitable<tools::DispatchOutcome> run_mcp_tool(const tools::ToolDispatcher& dispatcher,
                                               const McpConnectionManager& manager,
                                               std::string server, std::string tool, json args,
                                               runtime::CancellationToken cancel) {
  // Read anew for each call. The two asking policies return before the manager is touched; other
  // policies go straight on to the call.
  const auto policy = dispatcher.effective_profile().approval_policy;
  if (policy == safety::ApprovalPolicy::OnRequest ||
      policy == safety::ApprovalPolicy::UnlessTrusted) {
    co_return tools::NeedsApproval{};
  }
  auto running = run_approved_mcp_tool(manager, std::move(server), std::move(tool), std::move(args),
                                       std::move(cancel));
  co_return co_await std::move(running);
}

// The name is only a view and the coroutine body starts when awaited, so the text behind it must
// live until then. After the lookup the route's own strings are moved on.
Awaitable<tools::DispatchOutcome> dispatch_mcp_call(const tools::ToolDispatcher& dispatcher,
                                                    const McpConnectionManager& manager,
                                                    std::string_view model_facing_name, json args,
                                                    runtime::CancellationToken cancel) {
  auto route = manager.resolve(model_facing_name);
  if (!route) co_return tools::Failed{"unknown tool: " + std::string(model_facing_name)};
  auto running = run_mcp_tool(dispatcher, manager, std::move(route->server), std::move(route->tool),
                              std::move(args), std::move(cancel));
  co_return co_await std::move(running);
}

}  // namespace tavolen::core::mcp
