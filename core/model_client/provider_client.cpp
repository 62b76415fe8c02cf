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
                               OpenAiModelClient openai, GeminiModelClient gemini,
                               std::shared_ptr<http::HttpClient> http, ProviderTimeouts timeouts)
    : stores_(std::move(stores)),
      anthropic_(std::move(anthropic)),
      openai_(std::move(openai)),
      gemini_(std::move(gemini)),
      http_(std::move(http)),
      timeouts_(timeouts) {}

std::shared_ptr<ProviderClient> ProviderClient::create(credentials::CredentialStores stores,
                                                       const base::EnvLookup& env) {
  AnthropicModelClient anthropic(stores.of(Provider::Anthropic), anthropic_base_url(env));
  OpenAiModelClient openai(stores.of(Provider::OpenAi), openai_base_url(env));
  GeminiModelClient gemini(stores.of(Provider::Gemini), gemini_base_url(env));
  return std::make_shared<ProviderClient>(
      std::move(stores), std::move(anthropic), std::move(openai), std::move(gemini),
      std::make_shared<http::HttpClient>(), ProviderTimeouts::from_env(env));
}

runtime::Awaitable<std::expected<ModelEventStream, ModelError>> ProviderClient::stream(
    ModelPrompt prompt, std::vector<ToolDef> tools, ModelOptions options) const {
  const Provider provider = provider_for(options.model);
  if (!stores_.of(provider)->is_set()) {
    co_return std::unexpected(ModelError::api(401, missing_key_message(provider)));
  }
  PreparedModelRequest request = prepare(provider, prompt, tools, options);
  request.http.limits = timeouts_.stream_limits();
  auto sending = send_model_request(*http_, std::move(request));
  auto sent = co_await std::move(sending);
  co_return sent;
}

PreparedModelRequest ProviderClient::prepare(Provider provider, const ModelPrompt& prompt,
                                             const std::vector<ToolDef>& tools,
                                             const ModelOptions& options) const {
  switch (provider) {
    case Provider::OpenAi:
      return openai_.stream(prompt, tools, options);
    case Provider::Gemini:
      return gemini_.stream(prompt, tools, options);
    case Provider::Anthropic:
      break;
  }
  return anthropic_.stream(prompt, tools, options);
}

}  // namespace tavolen::core::model_client
