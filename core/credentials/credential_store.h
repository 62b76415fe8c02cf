#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/environment.h"
#include "base/error.h"

namespace tavolen::core::credentials {

// One provider's API key, held in memory for the whole process. Filled once
// from the provider's environment variable, else from "credentials.json";
// changes made through set/clear are written back to that file.
class CredentialStore {
 public:
  // Where "credentials.json" is; asked anew at every read and write.
  using FileLocator = std::function<std::filesystem::path()>;

  // Builds the store: the environment variable's value trimmed of Unicode
  // white space when it is set, valid UTF-8 and not blank (from_env true);
  // else the file's member `config_key` when it is a JSON string, trimmed.
  static std::shared_ptr<CredentialStore> load(std::string config_key, std::string_view env_var,
                                               const base::EnvLookup& env, FileLocator locate_file);

  // The file's object, as read_credentials_map gives it. Asked only when the
  // environment gives no key.
  using StoredKeys = std::function<const nlohmann::json&()>;

  // The file `locate_file` names, read at the first ask and kept for the
  // later ones (copies of it share what was read).
  static StoredKeys stored_keys_read_once(FileLocator locate_file);

  // As above, with the file's object taken from `stored`, so that the stores
  // of several providers read the file once between them.
  static std::shared_ptr<CredentialStore> load(std::string config_key, std::string_view env_var,
                                               const base::EnvLookup& env, FileLocator locate_file,
                                               const StoredKeys& stored);

  // The current key; empty when there is none.
  std::string get() const;
  bool is_set() const;

  // Stores the key (unchanged: no trimming, no check) in the file and then
  // replaces the key in memory. On a failed save the error is returned and
  // the process keeps the key it had.
  std::expected<void, base::Error> set(std::string key);

  // Empties the key and removes this provider's member from the file (the
  // file itself when no member remains). A file that cannot be rewritten is
  // reported, since the old key would otherwise come back at the next start.
  std::expected<void, base::Error> clear();

  bool from_env() const { return from_env_; }
  const std::string& config_key() const { return config_key_; }

  CredentialStore(std::string config_key, std::string key, bool from_env, FileLocator locate_file);

 private:
  const std::string config_key_;
  const bool from_env_;
  const FileLocator locate_file_;
  mutable std::shared_mutex key_mutex_;
  std::string key_;
};

// The name of the variable the Gemini key is read from: GEMINI_API_KEY when it
// is set and not empty, else GOOGLE_API_KEY when that is, else GEMINI_API_KEY.
std::string gemini_key_variable(const base::EnvLookup& env);

}  // namespace tavolen::core::credentials
