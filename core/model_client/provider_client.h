#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "base/environment.h"
#include "core/credentials/credential_stores.h"
#include "core/http/http_client.h"
#include "core/model_client/model_error.h"
#include "core/model_client/model_event_stream.h"
#include "core/model_client/model_table.h"
#include "core/model_client/provider_table.h"
#include "core/model_client/provider_timeouts.h"
#include "runtime/executor.h"

namespace tavolen::core::model_client {

// The model client the rest of the system calls: picks the provider from the
// model id, refuses a provider without an API key, and streams the call
// through the HTTP client.
class ProviderClient {
 public:
  // `stores` holds the key store of every provider; each call is sent with
  // the key its provider's store holds at that moment.
  ProviderClient(credentials::CredentialStores stores, ProviderTable providers,
                 std::shared_ptr<http::HttpClient> http, ProviderTimeouts timeouts = {});

  // The client over the given stores, with the providers' base URLs and the
  // time-outs from the environment and an HTTP client of its own.
  static std::shared_ptr<ProviderClient> create(credentials::CredentialStores stores,
                                                const base::EnvLookup& env);

  // Streams one model call. Failures before streaming are the result:
  // Api 401 when the provider has no key (nothing is sent), Http when the
  // request cannot be sent, Api with the provider's message for an
  // unsuccessful status. The call ends with an Http error when the
  // connection is not made within the connect time-out or the provider sends
  // nothing for the idle time-out, before its answer or within it.
  // The request is built, and the key read, when this is called: the
  // arguments are only read then, neither copied nor kept.
  runtime::Awaitable<std::expected<ModelEventStream, ModelError>> stream(
      const ModelPrompt& prompt, const std::vector<ToolDef>& tools,
      const ModelOptions& options) const;

  // The same call when `recorded_body`, the Anthropic Messages body of this
  // prompt, tools and options (build_request_body's), is already built for
  // the transcript: an Anthropic call sends it instead of building it again;
  // the other providers build their own body as above.
  runtime::Awaitable<std::expected<ModelEventStream, ModelError>> stream(
      const ModelPrompt& prompt, const std::vector<ToolDef>& tools, const ModelOptions& options,
      const nlohmann::json& recorded_body) const;

 private:
  // Picks the provider and its key; `prepare` builds the provider's request.
  template <typename Prepare>
  runtime::Awaitable<std::expected<ModelEventStream, ModelError>> call(
      const ModelOptions& options, const Prepare& prepare) const;

  credentials::CredentialStores stores_;
  ProviderTable providers_;
  std::shared_ptr<http::HttpClient> http_;
  ProviderTimeouts timeouts_;
};

// "no {provider} API key — add one in Settings → Account (or set ${VARIABLE})."
std::string missing_key_message(Provider provider);

}  // namespace tavolen::core::model_client
