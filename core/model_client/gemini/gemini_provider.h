#pragma once

#include <string>
#include <vector>

#include "core/model_client/model_provider.h"

namespace tavolen::core::model_client {

// The client of the Gemini streaming-generation API. Keys are kept without a
// check.
class GeminiProvider final : public ModelProvider {
 public:
  static constexpr const char* kDefaultBaseUrl = "https://generativelanguage.googleapis.com";

  using ModelProvider::ModelProvider;

  // POST <base>/v1beta/models/<model>:streamGenerateContent?alt=sse; the
  // model id goes into the path unchanged.
  PreparedModelRequest stream(const std::string& key, const ModelPrompt& prompt,
                              const std::vector<ToolDef>& tools,
                              const ModelOptions& options) const override;
};

}  // namespace tavolen::core::model_client
