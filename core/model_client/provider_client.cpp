#include "core/model_client/provider_client.h"

#include "base/environment.h"
#include "core/model_client/send_model_request.h"

namespace tavolen::core::model_client {

std::string missing_key_message(Provider provider) {
  const ProviderFacts& facts = provider_facts(provider);
  return "no " + std::string(facts.name) +
         " API key \u2014 add one in Settings \u2192 Account (or set $" +
         std::string(facts.key_variable) + ").";
}

ProviderClient::ProviderClient(credentials::CredentialStores stores, ProviderTable providers,
                               std::shared_ptr<http::HttpClient> http, ProviderTimeouts timeouts)
    : stores_(std::move(stores)),
      providers_(std::move(providers)),
      http_(std::move(http)),
      timeouts_(timeouts) {}

std::shared_ptr<ProviderClient> ProviderClient::create(credentials::CredentialStores stores,
                                                       const base::EnvLookup& env) {
  return std::make_shared<ProviderClient>(std::move(stores), ProviderTable::from_env(env),
                                          std::make_shared<http::HttpClient>(),
                                          ProviderTimeouts::from_env(env));
}

runtime::Awaitable<std::expected<ModelEventStream, ModelError>> ProviderClient::stream(
    ModelPrompt prompt, std::vector<ToolDef> tools, ModelOptions options) const {
  const Provider provider = provider_for(options.model);
  const auto& store = stores_.of(provider);
  if (!store->is_set()) {
    co_return std::unexpected(ModelError::api(401, missing_key_message(provider)));
  }
  PreparedModelRequest request =
      providers_.of(provider).stream(store->get(), prompt, tools, options);
  request.http.limits = timeouts_.stream_limits();
  auto sending = send_model_request(*http_, std::move(request));
  auto sent = co_await std::move(sending);
  co_return sent;
}

}  // namespace tavolen::core::model_client
