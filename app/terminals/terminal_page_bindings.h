#pragma once

#include <memory>

#include "app/host/command_table.h"
#include "app/host/desktop_host.h"
#include "app/terminals/terminal_registry.h"

namespace tavolen::app::terminals {

// What the page's terminal commands use: the desktop a terminal's output
// leaves through and the registry of open terminals.
struct TerminalDeps {
  std::shared_ptr<DesktopHost> desktop;
  std::shared_ptr<TerminalRegistry> terminals;
};

// Binds the page's synchronous terminal commands: "terminal_open",
// "terminal_input", "terminal_resize" and "terminal_close". Each answers
// null, or rejects with the system's own words for what failed.
void bind_terminal_page_commands(CommandTable& commands, const TerminalDeps& deps);

}  // namespace tavolen::app::terminals
