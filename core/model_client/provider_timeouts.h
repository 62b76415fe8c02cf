#pragma once

#include <chrono>

#include "base/environment.h"
#include "core/http/http_request.h"

namespace tavolen::core::model_client {

// How long a call to a provider may wait. The defaults are those of the
// providers' own client libraries: 5 s to connect and 10 minutes without a
// byte of the answer. The key check is bounded as a whole, since the
// request that asks for it waits for its answer.
struct ProviderTimeouts {
  std::chrono::milliseconds connect{5000};
  std::chrono::milliseconds idle{600000};
  std::chrono::milliseconds key_check{30000};

  // The defaults, each replaced by its variable when that holds a positive
  // whole number of milliseconds: TAVOLEN_PROVIDER_CONNECT_TIMEOUT_MS,
  // TAVOLEN_PROVIDER_IDLE_TIMEOUT_MS, TAVOLEN_KEY_CHECK_TIMEOUT_MS (tests
  // shorten the waits through them).
  static ProviderTimeouts from_env(const base::EnvLookup& env);

  // The bounds of a model call: connecting, and silence at any stage.
  http::TransferLimits stream_limits() const { return {connect, idle, {}}; }
  // The bounds of a key check: connecting, and the whole check.
  http::TransferLimits key_check_limits() const { return {connect, {}, key_check}; }
};

}  // namespace tavolen::core::model_client
