#pragma once

#include <memory>

#include "base/environment.h"
#include "core/service/boot_settings.h"

namespace tavolen::core::model_client {
class ProviderClient;
}  // namespace tavolen::core::model_client

namespace tavolen::core::service {

// Where a host keeps the providers' API keys ("credentials.json").
enum class KeysPlace {
  // The directory TAVOLEN_VAULT names, else the default data directory,
  // whichever data directory the core boots on: the application, where a
  // vault chosen in the window ("app-config.json") leaves the keys where
  // they are.
  kByEnvironment,
  // The data directory the core boots on: the headless host, whose
  // --data-dir stands where TAVOLEN_VAULT stands for the application, so a
  // host started on a scratch directory never touches the user's own keys.
  kDataDirectory,
};

// Loads the providers' key stores into `settings` and returns the model
// client over those same stores: the request server ("auth/setKey",
// "auth/clear") and the providers then share them, so a key saved through a
// request is the key the next model request uses. The stores read each
// provider's variable in `env` first; the client takes its base URLs and
// time-outs from `env`.
std::shared_ptr<model_client::ProviderClient> provider_client_sharing_keys(
    BootSettings& settings, KeysPlace place, const base::EnvLookup& env = base::process_env);

}  // namespace tavolen::core::service
