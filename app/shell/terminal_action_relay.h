#pragma once

#include <memory>
#include <nlohmann/json.hpp>

#include "app/host/desktop_host.h"
#include "app/terminals/terminal_registry.h"
#include "client/core_client.h"
#include "runtime/executor.h"

namespace tavolen::app {

// One "browser/command" of the core for the terminals: carries out its
// action on the registry and answers with exactly one "browser/commandResult"
// through send_command_result (sent from a task on `executor`). A command
// without a non-negative integer "id" is dropped unanswered. May wait (a
// shell to start or to end): run it off the notification pump.
void relay_terminal_action(const runtime::Executor& executor, terminals::TerminalRegistry& terminal,
                           const std::shared_ptr<DesktopHost>& host, client::CoreClient client,
                           const nlohmann::json& params);

}  // namespace tavolen::app
