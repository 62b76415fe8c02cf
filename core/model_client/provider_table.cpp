/*
 * Holds one compile-time row of facts per provider kind and builds the clients from those rows.
 * provider_facts finds a row by using the kind's number as the index, so the rows' order is part
 * of the contract. The two ProviderTable factories walk the rows and store each client in the slot
 * of its kind, where of() later looks it up by the same number.
 */
#include "core/model_client/provider_table.h"

#include "core/model_client/anthropic/anthropic_provider.h"
#include "core/model_client/gemini/gemini_provider.h"
#include "core/model_client/openai/openai_provider.h"

namespace tavolen::core::model_client {
namespace {

// Each instantiation is a plain function with the same signature, so its address fits the `make`
// pointer of a constexpr row.
template <class Client>
std::shared_ptr<const ModelProvider> make_client(std::string base_url) {
  return std::make_shared<Client>(std::move(base_url));
}

// In the kinds' order, which the stores share.
constexpr std::array<ProviderFacts, credentials::kProviderKindCount> kProviderFacts = {{
    {Provider::Anthropic, "anthropic", "ANTHROPIC_API_KEY", "ANTHROPIC_BASE_URL",
     AnthropicProvider::kDefaultBaseUrl, "", make_client<AnthropicProvider>},
    {Provider::OpenAi, "openai", "OPENAI_API_KEY", "OPENAI_BASE_URL",
     OpenAiProvider::kDefaultBaseUrl, "openai_provider", make_client<OpenAiProvider>},
    {Provider::Gemini, "gemini", "GEMINI_API_KEY", "GEMINI_BASE_URL",
     GeminiProvider::kDefaultBaseUrl, "gemini_provider", make_client<GeminiProvider>},
}};

// A row's kind must equal its index, as provider_facts doesn't search. With the OpenAI and Gemini
// rows swapped, index 1 would hold kind 2, and the static_assert below would stop the build.
constexpr bool facts_in_kind_order() {
  for (std::size_t i = 0; i < kProviderFacts.size(); ++i) {
    if (static_cast<std::size_t>(kProviderFacts[i].kind) != i) return false;
  }
  return true;
}
static_assert(facts_in_kind_order());

}  // namespace

const ProviderFacts& provider_facts(Provider provider) {
  return kProviderFacts[static_cast<std::size_t>(provider)];
}

std::string provider_base_url(Provider provider, const base::EnvLookup& env) {
  const ProviderFacts& facts = provider_facts(provider);
  if (auto url = env(facts.base_url_variable); url && !url->empty()) return *url;
  return std::string(facts.default_base_url);
}

std::shared_ptr<const ModelProvider> make_provider(Provider provider, std::string base_url) {
  return provider_facts(provider).make(std::move(base_url));
}

ProviderTable ProviderTable::from_env(const base::EnvLookup& env) {
  // The slots start as null pointers and of() dereferences them unchecked, so a factory must fill
  // one for each kind before it returns.
  ProviderTable table;
  for (const ProviderFacts& facts : kProviderFacts) {
    table.providers_[static_cast<std::size_t>(facts.kind)] =
        make_provider(facts.kind, provider_base_url(facts.kind, env));
  }
  return table;
}

ProviderTable ProviderTable::at(const std::string& base_url) {
  ProviderTable table;
  for (const ProviderFacts& facts : kProviderFacts) {
    table.providers_[static_cast<std::size_t>(facts.kind)] = make_provider(facts.kind, base_url);
  }
  return table;
}

}  // namespace tavolen::core::model_client
