#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "client/core_client.h"
#include "runtime/executor.h"

namespace tavolen::app {

// The answer object of a pane command: {"id", "ok", "data", "error"}, with
// "error" null when no text is given.
nlohmann::json command_result_object(std::uint64_t id, bool ok, nlohmann::json data,
                                     std::optional<std::string> error);

// Answers the core's pane command `id`: sends "browser/commandResult" with
// the answer object from a detached task on `executor` and returns at once.
// The core's reply and any failure are dropped; an unanswered call ends by
// its time-out on the core's side.
void send_command_result(const runtime::Executor& executor, client::CoreClient client,
                         std::uint64_t id, bool ok, nlohmann::json data,
                         std::optional<std::string> error);

}  // namespace tavolen::app
