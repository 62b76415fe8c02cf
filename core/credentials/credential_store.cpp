#include "core/credentials/credential_store.h"

#include <mutex>
#include <optional>

#include "base/try.h"
#include "base/utf8.h"
#include "base/white_space.h"
#include "core/credentials/credentials_file.h"

namespace tavolen::core::credentials {

CredentialStore::CredentialStore(std::string config_key, std::string key, bool from_env,
                                 FileLocator locate_file)
    : config_key_(std::move(config_key)),
      from_env_(from_env),
      locate_file_(std::move(locate_file)),
      key_(std::move(key)) {}

std::shared_ptr<CredentialStore> CredentialStore::load(std::string config_key,
                                                       std::string_view env_var,
                                                       const base::EnvLookup& env,
                                                       FileLocator locate_file) {
  const StoredKeys stored = stored_keys_read_once(locate_file);
  return load(std::move(config_key), env_var, env, std::move(locate_file), stored);
}

CredentialStore::StoredKeys CredentialStore::stored_keys_read_once(FileLocator locate_file) {
  return [locate_file = std::move(locate_file),
          read = std::make_shared<std::optional<nlohmann::json>>()]() -> const nlohmann::json& {
    if (!*read) *read = read_credentials_map(locate_file());
    return **read;
  };
}

std::shared_ptr<CredentialStore> CredentialStore::load(std::string config_key,
                                                       std::string_view env_var,
                                                       const base::EnvLookup& env,
                                                       FileLocator locate_file,
                                                       const StoredKeys& stored) {
  if (auto value = env(env_var); value && base::is_valid_utf8(*value)) {
    if (std::string trimmed(base::trim_white_space(*value)); !trimmed.empty()) {
      return std::make_shared<CredentialStore>(std::move(config_key), std::move(trimmed), true,
                                               std::move(locate_file));
    }
  }

  std::string key;
  const nlohmann::json& keys = stored();
  if (auto member = keys.find(config_key); member != keys.end() && member->is_string()) {
    const auto& text = member->get_ref<const std::string&>();
    key = base::is_valid_utf8(text) ? std::string(base::trim_white_space(text)) : text;
  }
  return std::make_shared<CredentialStore>(std::move(config_key), std::move(key), false,
                                           std::move(locate_file));
}

std::string CredentialStore::get() const {
  std::shared_lock lock(key_mutex_);
  return key_;
}

bool CredentialStore::is_set() const {
  std::shared_lock lock(key_mutex_);
  return !key_.empty();
}

// Every change runs its read-modify-write under the process's mutex and the
// lock file shared with other processes. A new key enters memory under the
// same locks and only once the file holds it: a save that fails leaves the
// process on the key the file still holds, and two saves cannot leave memory
// and file with different keys.
std::expected<void, base::Error> CredentialStore::set(std::string key) {
  std::lock_guard file_lock(credentials_file_mutex());
  const auto path = locate_file_();
  const auto lock = TRY(CredentialsFileLock::acquire(path));
  nlohmann::json stored = TRY(read_credentials_for_update(path));
  stored[config_key_] = key;
  TRY(write_credentials_file(path, stored));
  std::unique_lock memory(key_mutex_);
  key_ = std::move(key);
  return {};
}

// Clearing empties memory even when the file cannot be rewritten: the user
// withdrew the key, so this process stops using it at once; the failure is
// reported, since the old key would come back at the next start.

std::expected<void, base::Error> CredentialStore::clear() {
  std::lock_guard file_lock(credentials_file_mutex());
  const auto path = locate_file_();
  auto written = [&]() -> std::expected<void, base::Error> {
    auto lock = TRY(CredentialsFileLock::acquire(path));
    nlohmann::json stored = TRY(read_credentials_for_update(path));
    stored.erase(config_key_);
    if (stored.empty()) return remove_credentials_file(path);
    return write_credentials_file(path, stored);
  }();
  std::unique_lock lock(key_mutex_);
  key_.clear();
  return written;
}

std::string gemini_key_variable(const base::EnvLookup& env) {
  for (const char* name : {"GEMINI_API_KEY", "GOOGLE_API_KEY"}) {
    if (auto value = env(name); value && !value->empty()) return name;
  }
  return "GEMINI_API_KEY";
}

}  // namespace tavolen::core::credentials
