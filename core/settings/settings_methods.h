#pragma once

#include <filesystem>
#include <memory>

#include "core/config/config.h"
#include "core/credentials/credential_stores.h"
#include "core/model_client/key_check.h"
#include "core/server/component.h"
#include "core/server/method_table.h"
#include "core/skills/skills_manager.h"

namespace tavolen::core::settings {

// What the settings methods use: the providers' key stores (always there)
// and the provider's key check, the vault (the user's profile sections), the
// skills folder and the settings store.
struct SettingsDeps {
  credentials::CredentialStores credential_stores;
  model_client::KeyCheck key_check;
  server::Needed<std::filesystem::path, "no vault root"> vault_root{};
  server::Needed<std::shared_ptr<skills::SkillsManager>, "no skills manager"> skills{};
  server::Needed<config::Config, "no config store"> config{};
};

// Binds the providers' API keys ("auth/status", "auth/setKey" in a task of
// its own, "auth/clear"), settings and feature flags ("config/get",
// "config/set", "flags/list"), the user's profile sections ("identity/get",
// "identity/set"), "permissionProfile/list", "skills/list",
// "slash/commands" and "workspace/scopes".
void bind_settings_methods(server::MethodTable& methods, SettingsDeps deps);

}  // namespace tavolen::core::settings
