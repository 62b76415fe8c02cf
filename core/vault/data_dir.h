#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/environment.h"

namespace tavolen::core::vault {

// The default data directory: "$XDG_DATA_HOME/Tavolen" when XDG_DATA_HOME is
// an absolute path, else "$HOME/.local/share/Tavolen", with "." standing in
// for a HOME that is unset or not valid UTF-8.
std::filesystem::path default_data_dir(const base::EnvLookup& env = base::process_env);

// The data directory pinned by TAVOLEN_VAULT: its value unchanged when it is
// set to valid UTF-8 (an empty value included), else absent.
std::optional<std::filesystem::path> data_dir_override(
    const base::EnvLookup& env = base::process_env);

// TAVOLEN_VAULT when set, else the default data directory.
std::filesystem::path data_dir_from_env(const base::EnvLookup& env = base::process_env);

// The vault inside a data directory: its "vault" subdirectory.
std::filesystem::path vault_root_of(const std::filesystem::path& data_dir);

}  // namespace tavolen::core::vault
