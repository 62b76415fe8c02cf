#pragma once

#include <optional>
#include <string>

#include "base/environment.h"
#include "core/model_client/provider_table.h"
#include "core/model_client/provider_timeouts.h"
#include "runtime/executor.h"

namespace tavolen::core::model_client {

// Asks a provider whether it takes an API key before the key is stored.
class KeyCheck {
 public:
  KeyCheck(ProviderTable providers, ProviderTimeouts timeouts)
      : providers_(std::move(providers)), timeouts_(timeouts) {}

  // With the providers' base URLs and the time-outs from the environment, as
  // the model client has them.
  static KeyCheck from_env(const base::EnvLookup& env);

  // The provider's reason for refusing `key`; none when it accepts the key,
  // when the provider is not asked (only Anthropic is), and when the check
  // cannot tell: no connection, another status, or no answer within the
  // key-check time-out.
  runtime::Awaitable<std::optional<std::string>> refusal(Provider provider, std::string key) const;

 private:
  ProviderTable providers_;
  ProviderTimeouts timeouts_;
};

}  // namespace tavolen::core::model_client
