/*
 * Connects the page's vault commands to the vault settings, the desktop and the opening of new
 * windows. Each handler takes its arguments by name, stops if one does not decode, and turns the
 * outcome into a resolve or a reject; only the restart leaves its resolver unused.
 */
#include "app/shell/vault_commands.h"

#include <optional>
#include <string>
#include <utility>

#include "app/shell/new_window.h"
#include "core/error.h"

namespace tavolen::app {

void bind_vault_commands(CommandTable& commands, const VaultCommandDeps& deps) {
  // The handlers capture deps by copy, since they run after this function has returned and its
  // reference may be gone.
  commands.bind({"vault_config_get", CommandKind::Sync, {}},
                [deps](const CommandArgs&, const Resolver& resolver) {
                  resolver.resolve(nlohmann::json(deps.vault.config_view()));
                });
  commands.bind({"vault_config_set", CommandKind::Sync, {"path"}},
                [deps](const CommandArgs& args, const Resolver& resolver) {
                  auto path = args.text("path");
                  if (!decoded(path, resolver)) return;
                  auto chosen = deps.vault.choose_vault(*path);
                  if (chosen) {
                    resolver.resolve(nullptr);
                  } else {
                    // The error goes to the page unchanged, as choose_vault already words it for
                    // the user.
                    resolver.reject(chosen.error());
                  }
                });
  commands.bind({"vault_pick_folder", CommandKind::Async, {}}, [deps](const CommandArgs&,
                                                                      const Resolver& resolver) {
    // The resolver is copied into the callback because the folder arrives later. Having no folder
    // is an answer, not a failure: it resolves with null.
    deps.desktop->pick_folder(
        "Choose a vault folder", [resolver](std::optional<std::string> folder) {
          resolver.resolve(folder ? nlohmann::json(std::move(*folder)) : nlohmann::json(nullptr));
        });
  });
  // No answer: the process ends and the page with it.
  commands.bind({"vault_restart", CommandKind::Sync, {}},
                [deps](const CommandArgs&, const Resolver&) { deps.desktop->restart(); });
  commands.bind({"vault_open_in_new_window", CommandKind::Sync, {"vault"}},
                [](const CommandArgs& args, const Resolver& resolver) {
                  auto vault = args.text("vault");
                  if (!decoded(vault, resolver)) return;
                  auto opened = open_in_new_window(*vault);
                  if (opened) {
                    resolver.resolve(nullptr);
                  } else {
                    // Here the error is converted first, so that the page gets its message text.
                    resolver.reject(core::IoError::from(opened.error()).message);
                  }
                });
}

}  // namespace tavolen::app
