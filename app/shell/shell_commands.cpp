/*
 * Builds the page's command table by passing one table through each feature's bind function, along
 * with the parts of the shell state that feature works on. The core client and the import context
 * go in as callbacks rather than values, so they are looked up when a command runs, not when the
 * table is built.
 */
#include "app/shell/shell_commands.h"

#include "app/browser/browser_page_bindings.h"
#include "app/shell/core_commands.h"
#include "app/shell/dropped_image.h"
#include "app/shell/import_commands.h"
#include "app/shell/provider_import_commands.h"
#include "app/shell/vault_commands.h"
#include "app/terminals/terminal_page_bindings.h"

namespace tavolen::app {

CommandTable shell_commands(ShellState& state) {
  CommandTable commands;
  // Each use goes through with_core_client, which can hold it until the client is registered; a
  // command called early then waits instead of finding no client.
  bind_core_commands(commands, {state.executor(), [&state](CoreClientSlot::Use use) {
                                  state.with_core_client(std::move(use));
                                }});
  bind_vault_commands(commands, {state.vault(), state.desktop_handle()});
  terminals::bind_terminal_page_commands(commands,
                                         {state.desktop_handle(), state.terminals_handle()});
  browser::bind_browser_page_commands(commands, {state.executor(), state.browser_handle()});
  bind_editor_commands(commands, state.executor());
  // An import's context is taken when it starts: the vault may have moved
  // and the core client been registered since the table was built.
  const ImportDeps imports{state.executor(), state.desktop_handle(), [&state] {
                             return ImportContext{state.vault().current_vault_dir() / "vault",
                                                  state.desktop_handle(), state.core_client(),
                                                  state.vault().env()};
                           }};
  bind_import_commands(commands, imports);
  bind_provider_import_commands(commands, imports);
  return commands;
}

}  // namespace tavolen::app
