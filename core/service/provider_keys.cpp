#include "core/service/provider_keys.h"

#include <optional>
#include <string>
#include <string_view>

#include "core/credentials/credential_stores.h"
#include "core/model_client/provider_client.h"

namespace tavolen::core::service {

namespace {

// `env`, except that the data directory variable names `data_dir`.
base::EnvLookup env_with_data_dir(base::EnvLookup env, std::filesystem::path data_dir) {
  return [env = std::move(env),
          data_dir = std::move(data_dir)](std::string_view name) -> std::optional<std::string> {
    if (name == "TAVOLEN_VAULT") return data_dir.string();
    return env(name);
  };
}

}  // namespace

std::shared_ptr<model_client::ProviderClient> provider_client_sharing_keys(
    BootSettings& settings, KeysPlace place, const base::EnvLookup& env) {
  const auto credentials = credentials::CredentialStores::load(
      place == KeysPlace::kDataDirectory ? env_with_data_dir(env, settings.data_dir) : env);
  settings.credentials = credentials;
  return model_client::ProviderClient::create(credentials, env);
}

}  // namespace tavolen::core::service
