#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "base/environment.h"
#include "core/credentials/credential_stores.h"
#include "core/model_client/model_provider.h"

namespace tavolen::core::model_client {

// The providers are the kinds the credential stores are keyed by.
using Provider = credentials::ProviderKind;

// What the system knows of a provider besides its wire.
struct ProviderFacts {
  Provider kind;
  std::string_view name;               // "anthropic", "openai" or "gemini"
  std::string_view key_variable;       // named where a key is missing
  std::string_view base_url_variable;  // points the client elsewhere (a proxy, a test server)
  std::string_view default_base_url;   // the public endpoint
  // The settings flag that switches the provider on; empty: always on.
  std::string_view enabled_flag;
  // The provider's client at a base URL.
  std::shared_ptr<const ModelProvider> (*make)(std::string base_url);
};

const ProviderFacts& provider_facts(Provider provider);

// "anthropic", "openai" or "gemini".
inline std::string_view provider_name(Provider provider) { return provider_facts(provider).name; }

// The provider's base URL variable when it is set and not empty, else its
// public endpoint.
std::string provider_base_url(Provider provider, const base::EnvLookup& env);

// The client of each provider, by kind. This is the one place that tells
// the providers apart; everything else asks the provider of a kind.
class ProviderTable {
 public:
  // Each provider at its base URL from the environment.
  static ProviderTable from_env(const base::EnvLookup& env);
  // Every provider at the one base URL (a test server).
  static ProviderTable at(const std::string& base_url);

  const ModelProvider& of(Provider provider) const {
    return *providers_[static_cast<std::size_t>(provider)];
  }

 private:
  ProviderTable() = default;

  std::array<std::shared_ptr<const ModelProvider>, credentials::kProviderKindCount> providers_;
};

// The client of a provider at `base_url`.
std::shared_ptr<const ModelProvider> make_provider(Provider provider, std::string base_url);

}  // namespace tavolen::core::model_client
