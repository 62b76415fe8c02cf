#include "core/model_client/provider_client.h"

#include "base/environment.h"
#include "core/model_client/send_model_request.h"

namespace tavolen::core::model_client {
namespace {

std::string_view key_variable(Provider provider) {
  switch (provider) {
    case Provider::Anthropic:
      return "ANTHROPIC_API_KEY";
    case Provider::OpenAi:
      return "OPENAI_API_KEY";
    case Provider::Gemini:
      return "GEMINI_API_KEY";
  }
  return "ANTHROPIC_API_KEY";
}

}  // namespace

std::string missing_key_message(Provider provider) {
  return "no " + std::string(provider_name(provider)) +
         " API key \u2014 add one in Settings \u2192 Account (or set $" +
         std::string(key_variable(provider)) + ").";
}

ProviderClient::ProviderClient(credentials::CredentialStores stores, AnthropicModelClient anthropic,
                               std::shared_ptr<http::HttpClient> http)
    : stores_(std::move(stores)), anthropic_(std::move(anthropic)), http_(std::move(http)) {}

std::shared_ptr<ProviderClient> ProviderClient::create(credentials::CredentialStores stores,
                                                       const base::EnvLookup& env) {
  AnthropicModelClient anthropic(stores.of(Provider::Anthropic), anthropic_base_url(env));
  return std::make_shared<ProviderClient>(std::move(stores), std::move(anthropic),
                                          std::make_shared<http::HttpClient>());
}

runtime::Awaitable<std::expected<ModelEventStream, ModelError>> ProviderClient::stream(
    ModelPrompt prompt, std::vector<ToolDef> tools, ModelOptions options) const {
  const Provider provider = provider_for(options.model);
  if (!stores_.of(provider)->is_set()) {
    co_return std::unexpected(ModelError::api(401, missing_key_message(provider)));
  }
  switch (provider) {
    case Provider::Anthropic: {
      auto sending = send_model_request(*http_, anthropic_.stream(prompt, tools, options));
      auto sent = co_await std::move(sending);
      co_return sent;
    }
    case Provider::OpenAi:
    case Provider::Gemini:
      break;
  }
  // The OpenAI Responses and Gemini clients are not part of this build yet.
  co_return std::unexpected(ModelError::http(std::string(provider_name(provider)) +
                                             " models are not supported by this build"));
}

}  // namespace tavolen::core::model_client
