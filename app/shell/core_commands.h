#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/host/command_table.h"
#include "app/host/shell_events.h"
#include "base/error.h"
#include "client/core_client.h"
#include "runtime/executor.h"

namespace tavolen::app {

// The interface event that carries the core's notifications.
inline constexpr const char* kNotificationEvent = shell_events::kNotification;

// Opens the protocol exchange: sends "initialize" with the application's
// identity and answers {"name", "version", "protocolVersion"} from the
// core's reply (protocolVersion null when the reply has none). Fails with
// the client's error, or a decoding error with the decoder's message for a
// reply that is not an initialize response.
runtime::Awaitable<CommandResult> app_initialize(client::CoreClient client);

// Sends one protocol request with the params as received and answers the
// core's result unchanged (null included), or the client's error.
runtime::Awaitable<CommandResult> client_send_request(client::CoreClient client, std::string method,
                                                      nlohmann::json params);

// What the page's core commands use: the runtime they answer from and the
// core client, handed over once it is there (none when it is not
// registered and not on its way).
struct CoreCommandDeps {
  runtime::Executor executor;
  std::function<void(std::function<void(std::optional<client::CoreClient>)>)> with_client;
};

// Binds "app_initialize", "client_send_request",
// "client_subscribe_notifications" and "dev_worktree_info". A command that
// needs the client waits while the set-up makes the core link; one that
// finds no client rejects with "state `state` of command `<name>` is not
// registered: the core client is not ready".
void bind_core_commands(CommandTable& commands, const CoreCommandDeps& deps);

}  // namespace tavolen::app
