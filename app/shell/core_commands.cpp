/*
 * Carries the page's core commands to the core client and turns the outcome into a command result.
 * A handler that needs the client passes a callback to `with_client`, which may run it after the
 * handler has returned, so the callback holds its own copies of the executor, the resolver and the
 * arguments. Once it has a client, it starts one of the two coroutines here through
 * `answer_async`; without one it rejects through `reject_not_ready`. The other commands answer at
 * once and need no client.
 */
#include "app/shell/core_commands.h"

#include <fmt/format.h>

#include <utility>

#include "base/try.h"
#include "protocol/session/initialize.h"

namespace tavolen::app {

// The client is taken by value so that the coroutine's frame owns it across the suspension; a
// reference could dangle once the caller returns.
runtime::Awaitable<CommandResult> app_initialize(client::CoreClient client) {
  auto params = protocol::to_json(protocol::application_initialize_params());
  auto requesting = client.request("initialize", std::move(params));
  auto answer = co_await std::move(requesting);
  const nlohmann::json reply = CO_TRY(answer);
  std::string error;
  protocol::InitializeResponse response;
  if (!protocol::from_json(reply, response, jsonrpc::Path(error))) {
    co_return std::unexpected(base::Error::with_text(base::Error::Kind::Serde, std::move(error)));
  }
  nlohmann::json result;
  result["name"] = response.server_info.name;
  result["version"] = response.server_info.version;
  // Both branches are made json values because the conditional needs one common type; the key
  // stays in the answer, as null, when the reply has no version.
  result["protocolVersion"] = response.protocol_version ? nlohmann::json(*response.protocol_version)
                                                        : nlohmann::json(nullptr);
  co_return result;
}

runtime::Awaitable<CommandResult> client_send_request(client::CoreClient client, std::string method,
                                                      nlohmann::json params) {
  auto requesting = client.request(std::move(method), std::move(params));
  auto answer = co_await std::move(requesting);
  nlohmann::json result = CO_TRY(answer);
  co_return result;
}

namespace {

void reject_not_ready(std::string_view command, const Resolver& resolver) {
  resolver.reject(fmt::format(
      "state `state` of command `{}` is not registered: the core client is not ready", command));
}

}  // namespace

void bind_core_commands(CommandTable& commands, const CoreCommandDeps& deps) {
  commands.bind({"app_initialize", CommandKind::Async, {}},
                [deps](const CommandArgs&, const Resolver& resolver) {
                  deps.with_client([executor = deps.executor,
                                    resolver](std::optional<client::CoreClient> client) {
                    if (!client) return reject_not_ready("app_initialize", resolver);
                    answer_async(executor, resolver, app_initialize(std::move(*client)));
                  });
                });
  commands.bind(
      {"client_send_request", CommandKind::Async, {"method", "params"}},
      [deps](const CommandArgs& args, const Resolver& resolver) {
        // The method is decoded before the wait for the client, so a bad call ends here instead of
        // queuing. It then moves into the callback, since `args` is just a reference for the
        // duration of the handler.
        auto method = args.text("method");
        if (!decoded(method, resolver)) return;
        deps.with_client([executor = deps.executor, resolver, method = std::move(*method),
                          params = args.any("params")](std::optional<client::CoreClient> client) {
          if (!client) return reject_not_ready("client_send_request", resolver);
          // The callback is not mutable, so its captures are const: `method` and `params` are
          // copied into the coroutine's own parameters.
          answer_async(executor, resolver, client_send_request(std::move(*client), method, params));
        });
      });
  // The pump runs from start-up; there is nothing to start here.
  commands.bind(
      {"client_subscribe_notifications", CommandKind::Sync, {}},
      [](const CommandArgs&, const Resolver& resolver) { resolver.resolve(kNotificationEvent); });
  commands.bind({"dev_worktree_info", CommandKind::Async, {}},
                [](const CommandArgs&, const Resolver& resolver) { resolver.resolve(nullptr); });
}

}  // namespace tavolen::app
