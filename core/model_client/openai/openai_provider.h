#pragma once

#include <string>
#include <vector>

#include "core/model_client/model_provider.h"

namespace tavolen::core::model_client {

// The client of the OpenAI Responses API. Keys are kept without a check.
class OpenAiProvider final : public ModelProvider {
 public:
  static constexpr const char* kDefaultBaseUrl = "https://api.openai.com";

  using ModelProvider::ModelProvider;

  // POST <base>/v1/responses with the key as a bearer token. Unsuccessful
  // answers are read like Anthropic's error bodies.
  PreparedModelRequest stream(const std::string& key, const ModelPrompt& prompt,
                              const std::vector<ToolDef>& tools,
                              const ModelOptions& options) const override;
};

}  // namespace tavolen::core::model_client
