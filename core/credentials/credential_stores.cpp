#include "core/credentials/credential_stores.h"

#include "core/credentials/credentials_file.h"

namespace tavolen::core::credentials {

std::string_view config_key_of(ProviderKind kind) {
  switch (kind) {
    case ProviderKind::Anthropic:
      return "anthropic_api_key";
    case ProviderKind::OpenAi:
      return "openai_api_key";
    case ProviderKind::Gemini:
      return "gemini_api_key";
  }
  return "anthropic_api_key";
}

std::string key_variable_of(ProviderKind kind, const base::EnvLookup& env) {
  switch (kind) {
    case ProviderKind::Anthropic:
      return "ANTHROPIC_API_KEY";
    case ProviderKind::OpenAi:
      return "OPENAI_API_KEY";
    case ProviderKind::Gemini:
      return gemini_key_variable(env);
  }
  return "ANTHROPIC_API_KEY";
}

CredentialStores CredentialStores::load(const base::EnvLookup& env) {
  const auto locate = [env] { return credentials_path(env); };
  Stores stores;
  for (std::size_t i = 0; i < kProviderKindCount; ++i) {
    const auto kind = static_cast<ProviderKind>(i);
    stores[i] = CredentialStore::load(std::string(config_key_of(kind)), key_variable_of(kind, env),
                                      env, locate);
  }
  return CredentialStores(std::move(stores));
}

CredentialStores CredentialStores::without_keys(std::filesystem::path file) {
  const auto locate = [file = std::move(file)] { return file; };
  Stores stores;
  for (std::size_t i = 0; i < kProviderKindCount; ++i) {
    const auto kind = static_cast<ProviderKind>(i);
    stores[i] = std::make_shared<CredentialStore>(std::string(config_key_of(kind)), std::string(),
                                                  false, locate);
  }
  return CredentialStores(std::move(stores));
}

}  // namespace tavolen::core::credentials
