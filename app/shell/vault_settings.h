#pragma once

#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/config_lock.h"
#include "app/shell/vault_config.h"
#include "base/environment.h"

namespace tavolen::app {

// Which data directory a process serves, and the shell's record of the
// user's choice and of the directories opened lately ("app-config.json" in
// the default application-data directory, shared by every process of the
// application). Reads take no lock; writes serialise through the lock file.
class VaultSettings {
 public:
  explicit VaultSettings(base::EnvLookup env = base::process_env, LockTiming timing = {});

  // The default application-data directory, which also holds the
  // configuration file.
  std::filesystem::path default_vault_dir() const;

  // The environment the settings read.
  const base::EnvLookup& env() const { return env_; }
  std::filesystem::path config_file() const;

  // TAVOLEN_VAULT when it is set to non-empty text. An empty value counts as
  // unset: it never stands for the empty path.
  std::optional<std::filesystem::path> env_override() const;

  // TAVOLEN_VAULT, else the configuration's choice, else the default
  // application-data directory. Read anew on every call.
  std::filesystem::path current_vault_dir() const;

  bool is_default_vault_dir(const std::filesystem::path& path) const;

  // The stored recents without the directory now in effect, in stored order.
  std::vector<std::string> recent_vault_dirs() const;

  // The answer of `vault_config_get`: {"current", "recents", "envOverride"}.
  nlohmann::ordered_json config_view() const;

  // `vault_config_set`: makes an existing directory the choice for the next
  // start and puts the previous choice at the head of the recents. Fails
  // with "Not a folder: <path>" or "Couldn't save vault choice: <cause>".
  std::expected<void, base::Error> choose_vault(const std::string& path) const;

  // Puts the directory at the head of the recents; problems are warnings.
  void record_vault_opened(const std::string& path) const;

 private:
  // The lock, or nothing (after a warning) when it cannot be had.
  std::optional<ConfigLock> lock_or_warn() const;

  base::EnvLookup env_;
  LockTiming timing_;
};

// A short label of a data directory: its last component when that is a
// name, else the whole path, else "Tavolen".
std::string vault_display_name(const std::filesystem::path& path);

}  // namespace tavolen::app
