#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tavolen::app {

// The shell's own configuration, "app-config.json": the data directory the
// user chose and the directories opened lately.
struct VaultConfig {
  std::optional<std::string> current;
  std::vector<std::string> recents;  // most recent first

  friend bool operator==(const VaultConfig&, const VaultConfig&) = default;
};

inline constexpr const char* kVaultConfigFileName = "app-config.json";
inline constexpr const char* kVaultConfigLockName = "app-config.lock";
inline constexpr std::size_t kMaxRecentVaults = 10;

// Reads the file; anything wrong with it (missing, unreadable, not JSON, a
// member given twice, a member of the wrong type) gives the empty
// configuration. Unknown members are ignored.
VaultConfig read_vault_config(const std::filesystem::path& file);

// The stored form: pretty-printed with two spaces, "current" then
// "recents", no final line feed.
std::string serialize_vault_config(const VaultConfig& config);

// Writes the configuration through a temporary file beside `file`
// ("app-config.tmp.<pid>-<n>") renamed over it, creating the directory
// first. A failed rename removes the temporary file.
std::expected<void, std::error_code> write_vault_config(const std::filesystem::path& file,
                                                        const VaultConfig& config);

// A recent list: `head` (when given) first, then the candidates in order
// without those naming `excluded` or repeating an earlier entry (compared as
// paths), cut to kMaxRecentVaults.
std::vector<std::string> recent_list(const std::optional<std::string>& head,
                                     const std::vector<std::string>& candidates,
                                     std::string_view excluded);

}  // namespace tavolen::app
