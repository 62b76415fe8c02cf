/*
 * Prepares HTTP requests for the Anthropic API without sending them. Both streaming entry points
 * supply a JSON body and share one helper for the URL, headers and response callbacks; the key
 * check builds its own GET. The callbacks capture nothing, so they don't depend on the provider's
 * lifetime.
 */
#include "core/model_client/anthropic/anthropic_provider.h"

#include "core/model_client/anthropic/anthropic_event_stream.h"
#include "core/model_client/anthropic/anthropic_request.h"

namespace tavolen::core::model_client {

PreparedModelRequest AnthropicProvider::stream(const std::string& key, const ModelPrompt& prompt,
                                               const std::vector<ToolDef>& tools,
                                               const ModelOptions& options) const {
  return messages_request(key, body_text(build_request_body(prompt, tools, options)));
}

// The prompt, tools and options are ignored: the recorded body already contains what was built
// from them, and rebuilding it could change the request.
PreparedModelRequest AnthropicProvider::stream_with_recorded_body(
    const std::string& key, const nlohmann::json& recorded_body, const ModelPrompt& /*prompt*/,
    const std::vector<ToolDef>& /*tools*/, const ModelOptions& /*options*/) const {
  return messages_request(key, body_text(recorded_body));
}

PreparedModelRequest AnthropicProvider::messages_request(const std::string& key,
                                                         std::string body) const {
  http::HttpRequest http;
  http.method = "POST";
  http.url = base_url() + "/v1/messages";
  http.headers = {{"x-api-key", key},
                  {"anthropic-version", kVersion},
                  {"content-type", "application/json"},
                  {"accept", "text/event-stream"}};
  http.body = std::move(body);
  // The second callback makes a new mapper on each call, because an AnthropicEventStream
  // accumulates the state of a single response and can't be reused for another.
  return PreparedModelRequest{
      std::move(http), [](std::string_view body) { return anthropic::api_error_message(body); },
      [](std::uint16_t status) { return std::make_unique<AnthropicEventStream>(status); }};
}

// Always returns a check, never an empty optional.
std::optional<PreparedKeyCheck> AnthropicProvider::key_check(std::string key) const {
  http::HttpRequest http;
  http.method = "GET";
  http.url = base_url() + "/v1/models";
  http.headers = {{"x-api-key", std::move(key)}, {"anthropic-version", kVersion}};
  return PreparedKeyCheck{std::move(http),
                          [](std::string_view body) { return anthropic::api_error_message(body); }};
}

}  // namespace tavolen::core::model_client
