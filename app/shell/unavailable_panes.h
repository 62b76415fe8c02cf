#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "client/core_client.h"
#include "runtime/executor.h"

namespace tavolen::app {

// Browser panes are not part of this build yet: their interface commands
// reject, and the core's browser commands are answered as failed, with this
// text.
inline constexpr std::string_view kBrowserUnavailable =
    "the browser pane is not available in this build yet";

// Answers a "browser/command" of the core with a failure carrying `text`.
// A command without a non-negative integer "id" is dropped unanswered.
void answer_pane_unavailable(runtime::Executor executor, const nlohmann::json& params,
                             client::CoreClient client, std::string_view text);

}  // namespace tavolen::app
