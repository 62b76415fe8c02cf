#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>

#include "base/error.h"
#include "client/core_client.h"
#include "runtime/executor.h"

namespace tavolen::app {

// The interface event that carries the core's notifications.
inline constexpr const char* kNotificationEvent = "tavolen://notification";

// The page is answered with the value, or rejected with the error's display text.
using CommandResult = std::expected<nlohmann::json, base::Error>;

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

}  // namespace tavolen::app
