/*
 * Builds the HTTP request for one model turn and pairs it with two callbacks, one that reads an
 * error body and one that makes the mapper for the answer's events. Nothing is sent here.
 */
#include "core/model_client/openai/openai_provider.h"

#include "core/model_client/anthropic/anthropic_request.h"
#include "core/model_client/openai/openai_event_stream.h"
#include "core/model_client/openai/openai_request.h"

namespace tavolen::core::model_client {

PreparedModelRequest OpenAiProvider::stream(const std::string& key, const ModelPrompt& prompt,
                                            const std::vector<ToolDef>& tools,
                                            const ModelOptions& options) const {
  http::HttpRequest http;
  http.method = "POST";
  http.url = base_url() + "/v1/responses";
  http.headers = {{"authorization", "Bearer " + key},
                  {"content-type", "application/json"},
                  {"accept", "text/event-stream"}};
  http.body = body_text(build_openai_body(prompt, tools, options));
  // An OpenAiEventStream holds the state of one response, so the callback makes a new one at each
  // call; the number it is given is unused.
  return PreparedModelRequest{
      std::move(http), [](std::string_view body) { return anthropic::api_error_message(body); },
      [](std::uint16_t) { return std::make_unique<OpenAiEventStream>(); }};
}

}  // namespace tavolen::core::model_client
