/*
 * Turns a prompt, tools and options into a ready POST request for Gemini, bundled with two
 * callbacks: one extracts the message from an error body, the other makes a fresh event stream on
 * each call. This function only prepares the request; it sends nothing.
 */
#include "core/model_client/gemini/gemini_provider.h"

#include "core/model_client/gemini/gemini_event_stream.h"
#include "core/model_client/gemini/gemini_request.h"

namespace tavolen::core::model_client {

PreparedModelRequest GeminiProvider::stream(const std::string& key, const ModelPrompt& prompt,
                                            const std::vector<ToolDef>& tools,
                                            const ModelOptions& options) const {
  http::HttpRequest http;
  http.method = "POST";
  http.url = base_url() + "/v1beta/models/" + options.model + ":streamGenerateContent?alt=sse";
  // The key goes in a header, so it stays out of the URL.
  http.headers = {{"x-goog-api-key", key},
                  {"content-type", "application/json"},
                  {"accept", "text/event-stream"}};
  http.body = body_text(build_gemini_body(prompt, tools, options));
  return PreparedModelRequest{std::move(http),
                              [](std::string_view body) { return gemini::api_error_message(body); },
                              [](std::uint16_t) { return std::make_unique<GeminiEventStream>(); }};
}

}  // namespace tavolen::core::model_client
