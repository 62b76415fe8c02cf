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

namespace {

runtime::Awaitable<std::expected<ModelEventStream, ModelError>> refused(ModelError error) {
  co_return std::unexpected(std::move(error));
}

runtime::Awaitable<std::expected<ModelEventStream, ModelError>> send_prepared(
    std::shared_ptr<http::HttpClient> http, PreparedModelRequest request) {
  auto sending = send_model_request(*http, std::move(request));
  co_return co_await std::move(sending);
}

}  // namespace

// Not a coroutine: the turn's tools (their schemas are most of a request)
// go straight into the request body instead of being copied into a frame
// and freed with it at each call.
template <typename Prepare>
runtime::Awaitable<std::expected<ModelEventStream, ModelError>> ProviderClient::call(
    const ModelOptions& options, const Prepare& prepare) const {
  const Provider provider = provider_for(options.model);
  const auto& store = stores_.of(provider);
  if (!store->is_set()) return refused(ModelError::api(401, missing_key_message(provider)));
  PreparedModelRequest request = prepare(providers_.of(provider), store->get());
  request.http.limits = timeouts_.stream_limits();
  return send_prepared(http_, std::move(request));
}

runtime::Awaitable<std::expected<ModelEventStream, ModelError>> ProviderClient::stream(
    const ModelPrompt& prompt, const std::vector<ToolDef>& tools,
    const ModelOptions& options) const {
  return call(options, [&](const ModelProvider& provider, const std::string& key) {
    return provider.stream(key, prompt, tools, options);
  });
}

runtime::Awaitable<std::expected<ModelEventStream, ModelError>> ProviderClient::stream(
    const ModelPrompt& prompt, const std::vector<ToolDef>& tools, const ModelOptions& options,
    const nlohmann::json& recorded_body) const {
  return call(options, [&](const ModelProvider& provider, const std::string& key) {
    return provider.stream_with_recorded_body(key, recorded_body, prompt, tools, options);
  });
}

}  // namespace tavolen::core::model_client
