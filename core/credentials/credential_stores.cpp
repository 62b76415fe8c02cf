/*
 * Ties each provider kind to its member in the credentials file and its environment variable, and
 * builds one store per kind. A constant table in enum order answers the lookups by direct
 * indexing, with the order checked at compile time. Loading passes one shared reader to the
 * stores, so the file is read at most once, and not at all when the environment supplies every
 * key.
 */
#include "core/credentials/credential_stores.h"

#include "core/credentials/credentials_file.h"

namespace tavolen::core::credentials {

namespace {

// Where each provider's key is kept, in the kinds' order.
struct KeyPlaces {
  ProviderKind kind;
  std::string_view config_key;
  // The variable the key is read from, decided by the environment.
  std::string (*key_variable)(const base::EnvLookup& env);
};

// Gives a constant name the same signature as gemini_key_variable, so the table can hold plain
// function pointers.
template <const char* kVariable>
std::string fixed_variable(const base::EnvLookup& /*env*/) {
  return kVariable;
}

// Named arrays are needed because a string literal cannot be a template argument.
constexpr char kAnthropicKey[] = "ANTHROPIC_API_KEY";
constexpr char kOpenAiKey[] = "OPENAI_API_KEY";

constexpr std::array<KeyPlaces, kProviderKindCount> kKeyPlaces = {{
    {ProviderKind::Anthropic, "anthropic_api_key", fixed_variable<kAnthropicKey>},
    {ProviderKind::OpenAi, "openai_api_key", fixed_variable<kOpenAiKey>},
    {ProviderKind::Gemini, "gemini_api_key", gemini_key_variable},
}};

// Also catches a kind added without a table entry: the empty slot has kind 0, which differs from
// its index.
constexpr bool places_in_kind_order() {
  for (std::size_t i = 0; i < kKeyPlaces.size(); ++i) {
    if (static_cast<std::size_t>(kKeyPlaces[i].kind) != i) return false;
  }
  return true;
}
static_assert(places_in_kind_order());

const KeyPlaces& key_places(ProviderKind kind) {
  return kKeyPlaces[static_cast<std::size_t>(kind)];
}

}  // namespace

std::string_view config_key_of(ProviderKind kind) { return key_places(kind).config_key; }

std::string key_variable_of(ProviderKind kind, const base::EnvLookup& env) {
  return key_places(kind).key_variable(env);
}

CredentialStores CredentialStores::load(const base::EnvLookup& env) {
  // Copies `env`, since the stores keep this locator and call it after load has returned.
  const auto locate = [env] { return credentials_path(env); };
  // The file is read once, by the first store the environment gives no key.
  const auto stored = CredentialStore::stored_keys_read_once(locate);
  Stores stores;
  for (std::size_t i = 0; i < kProviderKindCount; ++i) {
    const auto kind = static_cast<ProviderKind>(i);
    stores[i] = CredentialStore::load(std::string(config_key_of(kind)), key_variable_of(kind, env),
                                      env, locate, stored);
  }
  return CredentialStores(std::move(stores));
}

// Neither the environment nor the file is read, so keys already in `file` stay unseen; a later set
// still keeps the other members there.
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
