#include "core/model_client/gemini/gemini_provider.h"

#include "core/model_client/gemini/gemini_event_stream.h"
#include "core/model_client/gemini/gemini_request.h"

namespace tavolen::core::model_client {

GeminiModelClient::GeminiModelClient(std::shared_ptr<credentials::CredentialStore> credentials,
                                     std::string base_url)
    : base_url_(std::move(base_url)), credentials_(std::move(credentials)) {
  while (base_url_.ends_with('/')) base_url_.pop_back();
}

PreparedModelRequest GeminiModelClient::stream(const ModelPrompt& prompt,
                                               const std::vector<ToolDef>& tools,
                                               const ModelOptions& options) const {
  http::HttpRequest http;
  http.method = "POST";
  http.url = base_url_ + "/v1beta/models/" + options.model + ":streamGenerateContent?alt=sse";
  http.headers = {{"x-goog-api-key", credentials_->get()},
                  {"content-type", "application/json"},
                  {"accept", "text/event-stream"}};
  // Text that is not valid UTF-8 is sent with U+FFFD in its place rather
  // than failing the call.
  http.body = build_gemini_body(prompt, tools, options)
                  .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return PreparedModelRequest{std::move(http),
                              [](std::string_view body) { return gemini::api_error_message(body); },
                              [](std::uint16_t) { return std::make_unique<GeminiEventStream>(); }};
}

std::string gemini_base_url(const base::EnvLookup& env) {
  if (auto url = env("GEMINI_BASE_URL"); url && !url->empty()) return *url;
  return GeminiModelClient::kDefaultBaseUrl;
}

}  // namespace tavolen::core::model_client
