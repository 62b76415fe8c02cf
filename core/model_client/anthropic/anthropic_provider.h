#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/model_client/model_provider.h"

namespace tavolen::core::model_client {

// The client of the Anthropic Messages API.
class AnthropicProvider final : public ModelProvider {
 public:
  static constexpr const char* kDefaultBaseUrl = "https://api.anthropic.com";
  static constexpr const char* kVersion = "2023-06-01";

  using ModelProvider::ModelProvider;

  // POST <base>/v1/messages with the key, the API version and the body.
  PreparedModelRequest stream(const std::string& key, const ModelPrompt& prompt,
                              const std::vector<ToolDef>& tools,
                              const ModelOptions& options) const override;

  // The same request with `recorded_body` as its body: an Anthropic request
  // is the recorded body.
  PreparedModelRequest stream_with_recorded_body(const std::string& key,
                                                 const nlohmann::json& recorded_body,
                                                 const ModelPrompt& prompt,
                                                 const std::vector<ToolDef>& tools,
                                                 const ModelOptions& options) const override;

  // GET <base>/v1/models with the key and the API version.
  std::optional<PreparedKeyCheck> key_check(std::string key) const override;

 private:
  PreparedModelRequest messages_request(const std::string& key, std::string body) const;
};

}  // namespace tavolen::core::model_client
