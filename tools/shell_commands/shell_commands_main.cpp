// Prints the shell's table of page commands as JSON, for the test that
// keeps the interface's table of shell commands
// (app/web/src/bridge/shellCommands.ts) in step with the shell:
//
//   {"commands": {"terminal_close": {"args": ["id"], "kind": "sync"}, ...}}
//
// "args" lists the argument keys the command reads, in order. The table is
// built over a shell state whose desktop does nothing; no command is run.

#include <exception>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/host/testing/page_only_desktop.h"
#include "app/shell/shell_commands.h"
#include "runtime/runtime.h"

namespace {

// No command runs, so no event is sent.
class SilentDesktop final : public tavolen::testing::PageOnlyDesktop {
 public:
  void emit(std::string, nlohmann::json) override {}
};

int print_commands() {
  using tavolen::app::CommandKind;
  tavolen::runtime::Runtime runtime(1);
  tavolen::app::ShellState state(runtime.executor(), std::make_shared<SilentDesktop>(),
                                 tavolen::app::VaultSettings());
  const auto table = tavolen::app::shell_commands(state);
  nlohmann::json commands = nlohmann::json::object();
  for (const auto& command : table.commands()) {
    commands[command.name] = {{"args", command.args},
                              {"kind", command.kind == CommandKind::Sync ? "sync" : "async"}};
  }
  std::cout << nlohmann::json{{"commands", std::move(commands)}}.dump(2) << "\n";
  return 0;
}

}  // namespace

int main() {
  // A table that cannot be built or written is said, instead of an abort.
  try {
    return print_commands();
  } catch (const std::exception& error) {
    std::cerr << "tavolen-shell-commands: " << error.what() << "\n";
    return 1;
  }
}
