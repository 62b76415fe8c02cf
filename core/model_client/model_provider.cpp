/*
 * Supplies what a provider inherits: a base URL without trailing slashes, no key check, and a
 * recorded-body call that ignores the body and builds afresh.
 */
#include "core/model_client/model_provider.h"

namespace tavolen::core::model_client {

// Two trailing slashes are both removed; a string of slashes alone ends up empty, which stops the
// loop.
ModelProvider::ModelProvider(std::string base_url) : base_url_(std::move(base_url)) {
  while (base_url_.ends_with('/')) base_url_.pop_back();
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): overrides take the key as a sink
std::optional<PreparedKeyCheck> ModelProvider::key_check(std::string /*key*/) const {
  return std::nullopt;
}

PreparedModelRequest ModelProvider::stream_with_recorded_body(
    const std::string& key, const nlohmann::json& /*recorded_body*/, const ModelPrompt& prompt,
    const std::vector<ToolDef>& tools, const ModelOptions& options) const {
  return stream(key, prompt, tools, options);
}

std::string ModelProvider::body_text(const nlohmann::json& body) {
  // Indent -1 selects the compact form; under the default strict handler dump would throw on
  // invalid UTF-8.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tavolen::core::model_client
