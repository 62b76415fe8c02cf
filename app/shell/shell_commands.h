#pragma once

#include "app/host/command_table.h"
#include "app/shell/shell_state.h"

namespace tavolen::app {

// The application's own page commands, each bound by its feature, in this
// order: the core client's, the vault's, the terminals', the browser
// pane's, the editor's and the onboarding imports'. The table's handlers
// refer to `state`, which must outlive it.
CommandTable shell_commands(ShellState& state);

}  // namespace tavolen::app
