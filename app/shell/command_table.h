#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

#include "app/shell/resolver.h"
#include "app/shell/shell_state.h"

namespace tavolen::app {

enum class CommandKind {
  Sync,   // runs inside the dispatch, on the thread that delivers invocations
  Async,  // runs as a task on the runtime and answers when it ends
};

struct CommandInfo {
  std::string_view name;
  CommandKind kind;
};

// The application's own interface commands, in the table's order.
std::span<const CommandInfo> interface_commands();

// The command of that exact name (case and all), or null.
const CommandInfo* find_interface_command(std::string_view name);

// Runs one invocation: decodes its arguments (rejecting with the
// invalid-arguments text before any handler runs) and answers through the
// resolver, at once for synchronous commands and from a runtime task for
// asynchronous ones. False when the name is not one of the table's; the
// caller then rejects with "Command <name> not found".
bool dispatch_command(ShellState& state, std::string_view name, const nlohmann::json& args,
                      Resolver resolver);

}  // namespace tavolen::app
