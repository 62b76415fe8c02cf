/*
 * Works out where the app keeps its data from variables read through the lookup that is passed in,
 * so tests can supply their own. A pinned directory comes first, then the XDG location, then one
 * under the home directory. Nothing here touches the file system.
 */
#include "core/vault/data_dir.h"

namespace tavolen::core::vault {
namespace {

constexpr std::string_view kAppDirName = "Tavolen";

}  // namespace

std::filesystem::path default_data_dir(const base::EnvLookup& env) {
  // Relative values of XDG_DATA_HOME are invalid by the base-directory rules
  // and are ignored.
  if (auto xdg = base::text_variable(env, "XDG_DATA_HOME"); xdg && xdg->starts_with('/')) {
    return std::filesystem::path(*xdg) / kAppDirName;
  }
  const std::string home = base::text_variable(env, "HOME").value_or(".");
  return std::filesystem::path(home) / ".local" / "share" / kAppDirName;
}

std::optional<std::filesystem::path> data_dir_override(const base::EnvLookup& env) {
  if (auto pinned = base::text_variable(env, "TAVOLEN_VAULT"))
    return std::filesystem::path(*pinned);
  return std::nullopt;
}

std::filesystem::path data_dir_from_env(const base::EnvLookup& env) {
  // The default is computed even when the override wins, since value_or evaluates its argument
  // either way.
  return data_dir_override(env).value_or(default_data_dir(env));
}

std::filesystem::path vault_root_of(const std::filesystem::path& data_dir) {
  return data_dir / "vault";
}

}  // namespace tavolen::core::vault
