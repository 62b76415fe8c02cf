#include "core/model_client/anthropic/anthropic_provider.h"

#include "base/environment.h"
#include "core/model_client/anthropic/anthropic_event_stream.h"
#include "core/model_client/anthropic/anthropic_request.h"

namespace tavolen::core::model_client {

AnthropicModelClient::AnthropicModelClient(
    std::shared_ptr<credentials::CredentialStore> credentials, std::string base_url)
    : base_url_(std::move(base_url)), credentials_(std::move(credentials)) {
  while (base_url_.ends_with('/')) base_url_.pop_back();
}

PreparedModelRequest AnthropicModelClient::stream(const ModelPrompt& prompt,
                                                  const std::vector<ToolDef>& tools,
                                                  const ModelOptions& options) const {
  http::HttpRequest http;
  http.method = "POST";
  http.url = base_url_ + "/v1/messages";
  http.headers = {{"x-api-key", credentials_->get()},
                  {"anthropic-version", version_},
                  {"content-type", "application/json"},
                  {"accept", "text/event-stream"}};
  // Text that is not valid UTF-8 (a file read by a tool, say) is sent with
  // U+FFFD in its place rather than failing the call.
  http.body = build_request_body(prompt, tools, options)
                  .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return PreparedModelRequest{
      std::move(http), [](std::string_view body) { return anthropic::api_error_message(body); },
      [](std::uint16_t status) { return std::make_unique<AnthropicEventStream>(status); }};
}

std::string anthropic_base_url(const base::EnvLookup& env) {
  if (auto url = env("ANTHROPIC_BASE_URL"); url && !url->empty()) return *url;
  return AnthropicModelClient::kDefaultBaseUrl;
}

}  // namespace tavolen::core::model_client
