/*
 * Decides which vault directory is in use and keeps the record of chosen and recent ones. Lookups
 * read the environment and the configuration file anew on each call, so a change shows without a
 * restart of this object. The two updating methods take the lock, read the file, change the value
 * and write it back, in that order.
 */
#include "app/shell/vault_settings.h"

#include <utility>

#include "app/shell/path_text.h"
#include "base/log.h"
#include "core/error.h"
#include "core/vault/data_dir.h"

namespace tavolen::app {

namespace fs = std::filesystem;

VaultSettings::VaultSettings(base::EnvLookup env, LockTiming timing)
    : env_(std::move(env)), timing_(timing) {}

fs::path VaultSettings::default_vault_dir() const { return core::vault::default_data_dir(env_); }

// Lies in the default directory whichever vault is chosen, so the choice can be found before the
// vault is known.
fs::path VaultSettings::config_file() const { return default_vault_dir() / kVaultConfigFileName; }

std::optional<fs::path> VaultSettings::env_override() const {
  auto pinned = base::text_variable(env_, "TAVOLEN_VAULT");
  // A variable set to empty text counts as not set.
  if (!pinned || pinned->empty()) return std::nullopt;
  return fs::path(std::move(*pinned));
}

// The environment comes first, then a non-empty stored choice, then the default directory.
fs::path VaultSettings::current_vault_dir() const {
  if (auto pinned = env_override()) return *pinned;
  auto chosen = read_vault_config(config_file()).current;
  if (chosen && !chosen->empty()) return fs::path(std::move(*chosen));
  return default_vault_dir();
}

bool VaultSettings::is_default_vault_dir(const fs::path& path) const {
  return same_path_text(path.native(), default_vault_dir().native());
}

// Leaves out the directory in use, which under an environment override may differ from the stored
// choice; the file itself is not changed.
std::vector<std::string> VaultSettings::recent_vault_dirs() const {
  const std::string current = path_text(current_vault_dir());
  std::vector<std::string> recents;
  for (auto& recent : read_vault_config(config_file()).recents) {
    if (!same_path_text(recent, current)) recents.push_back(std::move(recent));
  }
  return recents;
}

nlohmann::ordered_json VaultSettings::config_view() const {
  nlohmann::ordered_json view;
  view["current"] = path_text(current_vault_dir());
  view["recents"] = recent_vault_dirs();
  view["envOverride"] = env_override().has_value();
  return view;
}

// Nothing returned means the caller goes on without the lock. A returned lock must be kept until
// the write is done.
std::optional<ConfigLock> VaultSettings::lock_or_warn() const {
  auto lock = ConfigLock::acquire(default_vault_dir(), timing_);
  if (lock) return std::move(*lock);
  base::log().warn("vault config lock unavailable, writing unlocked: {}", lock.error().to_string());
  return std::nullopt;
}

std::expected<void, base::Error> VaultSettings::choose_vault(const std::string& path) const {
  std::error_code error;
  // With an error code passed, a failed lookup gives false instead of throwing and is reported as
  // not a folder.
  if (path.empty() || !fs::is_directory(path, error)) {
    return std::unexpected(base::Error::with_text(base::Error::Kind::Io, "Not a folder: " + path));
  }
  // Taken before the read, so that another holder of the lock cannot change the file between this
  // read and the write.
  const auto lock = lock_or_warn();
  const VaultConfig old = read_vault_config(config_file());
  // The vault being left heads the candidates. With current "/a" and recents "/b", "/c", choosing
  // "/c" stores current "/c" and recents "/a", "/b".
  const std::string previous =
      old.current && !old.current->empty() ? *old.current : path_text(default_vault_dir());
  std::vector<std::string> candidates{previous};
  candidates.insert(candidates.end(), old.recents.begin(), old.recents.end());
  const VaultConfig chosen{path, recent_list(std::nullopt, candidates, path)};
  if (auto written = write_vault_config(config_file(), chosen); !written) {
    return std::unexpected(base::Error::with_text(
        base::Error::Kind::Io,
        "Couldn't save vault choice: " + core::IoError::from(written.error()).message));
  }
  return {};
}

// Moves the path to the front of the recents and leaves the stored choice alone. A failed write is
// logged and not returned, so the caller does not learn of it.
void VaultSettings::record_vault_opened(const std::string& path) const {
  const auto lock = lock_or_warn();
  VaultConfig config = read_vault_config(config_file());
  config.recents = recent_list(path, config.recents, path);
  if (auto written = write_vault_config(config_file(), config); !written) {
    base::log().warn("recording opened vault {} in recents failed: {}", path,
                     core::IoError::from(written.error()).message);
  }
}

std::string vault_display_name(const fs::path& path) {
  // A trailing separator does not hide the last name ("/a/Notes/" is Notes).
  std::string text = path.native();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  const fs::path name = fs::path(text).filename();
  // The root has no last name, and "." or ".." says nothing on its own, so "/a/.." is shown as the
  // whole path. An empty path gets the fixed name below.
  if (!name.empty() && name != "." && name != "..") return path_text(name);
  if (!path.empty()) return path_text(path);
  return "Tavolen";
}

}  // namespace tavolen::app
