/*
 * Builds the JSON body of a streaming request and extracts readable text from a failed response.
 * Optional settings become members only when they are set, so an absent one is left out rather
 * than sent as null.
 */
#include "core/model_client/anthropic/anthropic_request.h"

#include <cmath>

#include "base/utf8.h"
#include "base/white_space.h"
#include "core/model_client/json_lookup.h"

namespace tavolen::core::model_client {
namespace {

nlohmann::json ephemeral() { return {{"type", "ephemeral"}}; }

}  // namespace

nlohmann::json build_request_body(const ModelPrompt& prompt, const std::vector<ToolDef>& tools,
                                  const ModelOptions& options) {
  nlohmann::json messages = nlohmann::json::array();
  for (const auto& message : prompt.messages) messages.push_back(to_json(message));

  nlohmann::json body = {{"model", options.model},
                         {"max_tokens", options.max_tokens},
                         {"stream", true},
                         {"cache_control", ephemeral()},
                         {"messages", std::move(messages)}};
  // Tests for presence, not for text: an empty system string still produces a block.
  if (prompt.system) {
    body["system"] = nlohmann::json::array(
        {{{"type", "text"}, {"text", *prompt.system}, {"cache_control", ephemeral()}}});
  }
  if (!tools.empty()) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& tool : tools) list.push_back(to_json(tool));
    // back() needs a non-empty array, which the check on `tools` guarantees.
    list.back()["cache_control"] = ephemeral();
    body["tools"] = std::move(list);
  }
  if (options.temperature) body["temperature"] = temperature_json(*options.temperature);
  if (options.think_mode) {
    body["thinking"] = {{"type", "adaptive"}, {"display", "summarized"}};
    body["output_config"] = {{"effort", *options.think_mode}};
  }
  return body;
}

namespace anthropic {

std::string api_error_message(std::string_view body) {
  // With exceptions off, malformed text gives a discarded value, so a plain-text body falls
  // through to the checks below.
  const auto parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (auto message = string_at(parsed, {"error", "message"}); message && !message->empty()) {
    return *message;
  }
  // Invalid bytes are replaced, and surrounding white space is kept.
  if (!base::is_blank(body)) return base::to_lossy_utf8(body);
  return "no response body";
}

}  // namespace anthropic
}  // namespace tavolen::core::model_client
