#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/model_client/model_types.h"
#include "core/model_client/prepared_request.h"

namespace tavolen::core::model_client {

// One provider's wire, as the model client and the key check use it: puts a
// model call, or the question whether a key is taken, into an HTTP request
// and names the readers of the answers. Prepares without any I/O; each
// provider's own folder holds its client, its request bodies and its event
// reader.
class ModelProvider {
 public:
  // `base_url` is scheme and host; a trailing slash is dropped.
  explicit ModelProvider(std::string base_url);
  ModelProvider(const ModelProvider&) = delete;
  ModelProvider& operator=(const ModelProvider&) = delete;
  virtual ~ModelProvider() = default;

  // The streaming call, sent with `key`.
  virtual PreparedModelRequest stream(const std::string& key, const ModelPrompt& prompt,
                                      const std::vector<ToolDef>& tools,
                                      const ModelOptions& options) const = 0;

  // The streaming call when the Anthropic Messages body of this very prompt,
  // tools and options is already built (by build_request_body: the form in
  // which every model request is recorded). A provider whose request is
  // that body sends it as it stands instead of building it a second time;
  // the others build their own, as stream() does.
  virtual PreparedModelRequest stream_with_recorded_body(const std::string& key,
                                                         const nlohmann::json& recorded_body,
                                                         const ModelPrompt& prompt,
                                                         const std::vector<ToolDef>& tools,
                                                         const ModelOptions& options) const;

  // The request asking whether the provider takes `key`; none when the
  // provider is not asked (the key is then kept as it is).
  virtual std::optional<PreparedKeyCheck> key_check(std::string key) const;

  const std::string& base_url() const { return base_url_; }

 protected:
  // The body as sent: compact JSON, with text that is not valid UTF-8 (a
  // file read by a tool, say) sent with U+FFFD in its place rather than
  // failing the call.
  static std::string body_text(const nlohmann::json& body);

 private:
  std::string base_url_;
};

}  // namespace tavolen::core::model_client
