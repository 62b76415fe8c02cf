#include "core/vault/data_dir.h"
#include "runtime/utf8.h"

#include <cstdlib>


namespace tavolen::core::vault {
namespace {

constexpr std::string_view kAppDirName = "Tavolen";

std::optional<std::string> valid_text_var(const EnvLookup& env, std::string_view name) {
  std::optional<std::string> value = env(name);
  if (value && !runtime::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> process_env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::filesystem::path default_data_dir(const EnvLookup& env) {
  // Relative values of XDG_DATA_HOME are invalid by the base-directory rules
  // and are ignored.
  if (auto xdg = valid_text_var(env, "XDG_DATA_HOME"); xdg && xdg->starts_with('/')) {
    return std::filesystem::path(*xdg) / kAppDirName;
  }
  const std::string home = valid_text_var(env, "HOME").value_or(".");
  return std::filesystem::path(home) / ".local" / "share" / kAppDirName;
}

std::optional<std::filesystem::path> data_dir_override(const EnvLookup& env) {
  if (auto pinned = valid_text_var(env, "TAVOLEN_VAULT")) return std::filesystem::path(*pinned);
  return std::nullopt;
}

std::filesystem::path data_dir_from_env(const EnvLookup& env) {
  return data_dir_override(env).value_or(default_data_dir(env));
}

std::filesystem::path vault_root_of(const std::filesystem::path& data_dir) {
  return data_dir / "vault";
}

}  // namespace tavolen::core::vault
