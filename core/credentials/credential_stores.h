#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/environment.h"
#include "core/credentials/credential_store.h"

namespace tavolen::core::credentials {

// The model providers whose API keys are kept.
enum class ProviderKind { Anthropic, OpenAi, Gemini };
inline constexpr std::size_t kProviderKindCount = 3;

// The member of "credentials.json" that holds the provider's key:
// "anthropic_api_key", "openai_api_key" or "gemini_api_key".
std::string_view config_key_of(ProviderKind kind);

// The environment variable the provider's key is read from (for Gemini,
// gemini_key_variable decides).
std::string key_variable_of(ProviderKind kind, const base::EnvLookup& env);

// The key store of every provider, by kind. Built once by whoever boots the
// core and handed to what needs a key; copies share the stores.
class CredentialStores {
 public:
  using Stores = std::array<std::shared_ptr<CredentialStore>, kProviderKindCount>;

  // In ProviderKind order: Anthropic, OpenAI, Gemini.
  explicit CredentialStores(Stores stores) : stores_(std::move(stores)) {}

  // Each provider's store, filled from its environment variable, else from
  // the "credentials.json" of the data directory (TAVOLEN_VAULT, else the
  // default data directory), resolved anew at every read and write.
  static CredentialStores load(const base::EnvLookup& env);

  // Stores holding no key yet, each keeping what it is given in `file`
  // (a core booted for tests, or with its keys kept apart).
  static CredentialStores without_keys(std::filesystem::path file);

  const std::shared_ptr<CredentialStore>& of(ProviderKind kind) const {
    return stores_[static_cast<std::size_t>(kind)];
  }

 private:
  Stores stores_;
};

}  // namespace tavolen::core::credentials
