/*
 * Builds the components of a bare core and hands a core's components on to the turns. Neither
 * function checks for absent ones, so a null handle or empty optional reaches the turns as it is.
 */
#include "core/service/core_components.h"

#include <utility>

#include "base/environment.h"

namespace tavolen::core::service {

// Fields not named here keep their header defaults, null or empty; designated initializers must
// follow the order of declaration in the struct.
CoreComponents CoreComponents::with_credentials(credentials::CredentialStores credentials) {
  return CoreComponents{
      .credentials = std::move(credentials),
      // The provider's own variable points the key check elsewhere (a
      // proxy, a test server), as it does the model client.
      .key_check = model_client::KeyCheck::from_env(base::process_env),
      .desktop_opener = desktop_open::gio_desktop_opener(),
      .preview_renderer = {files::default_preview_program()},
  };
}

// The layout is the one source taken from inside the dashboard's deps.
turn_machinery::TurnSources turn_sources_of(const CoreComponents& components) {
  const auto& c = components;
  return {.threads = c.threads,
          .approvals = c.approvals,
          .agents = c.agents,
          .mcp = c.mcp,
          .memory = c.memory,
          .stream = c.stream,
          .vault_root = c.vault_root,
          .config = c.config,
          .spaces = c.spaces,
          .projects = c.projects,
          .topics = c.topics,
          .ui_layout = c.dashboard.ui_layout,
          .resources = c.resources,
          .ui_context = c.ui_context,
          .workspace = c.workspace};
}

}  // namespace tavolen::core::service
