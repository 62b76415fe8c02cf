#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/environment.h"
#include "core/credentials/credential_store.h"
#include "core/model_client/model_types.h"
#include "core/model_client/prepared_request.h"

namespace tavolen::core::model_client {

// The client of the OpenAI Responses API.
class OpenAiModelClient {
 public:
  static constexpr const char* kDefaultBaseUrl = "https://api.openai.com";

  // `base_url` is scheme and host; a trailing slash is dropped.
  OpenAiModelClient(std::shared_ptr<credentials::CredentialStore> credentials,
                    std::string base_url = kDefaultBaseUrl);

  // Prepares the streaming request; reads the key now, performs no I/O.
  // Unsuccessful answers are read like Anthropic's error bodies.
  PreparedModelRequest stream(const ModelPrompt& prompt, const std::vector<ToolDef>& tools,
                              const ModelOptions& options) const;

  const std::string& base_url() const { return base_url_; }

 private:
  std::string base_url_;
  std::shared_ptr<credentials::CredentialStore> credentials_;
};

// OPENAI_BASE_URL when it is set and not empty, else the public endpoint.
std::string openai_base_url(const base::EnvLookup& env);

}  // namespace tavolen::core::model_client
