#pragma once

#include <memory>

#include "app/host/command_table.h"
#include "app/host/desktop_host.h"
#include "app/shell/vault_settings.h"

namespace tavolen::app {

// What the page's vault commands use: the vault settings and the desktop
// (its folder picker and the application's restart).
struct VaultCommandDeps {
  VaultSettings vault;
  std::shared_ptr<DesktopHost> desktop;
};

// Binds "vault_config_get", "vault_config_set", "vault_pick_folder",
// "vault_restart" (never answered: the process ends and the page with it)
// and "vault_open_in_new_window".
void bind_vault_commands(CommandTable& commands, const VaultCommandDeps& deps);

}  // namespace tavolen::app
