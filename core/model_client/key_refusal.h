#pragma once

#include <optional>
#include <string>

#include "core/http/http_client.h"
#include "runtime/executor.h"

namespace tavolen::core::model_client {

// Asks the Anthropic API whether it accepts `key`: GET <base_url>/v1/models.
// Answers the provider's error text when the key is refused (401 or 403),
// and none when it is accepted or when the check cannot tell (no answer
// within the limits, another status): a key is only refused on the
// provider's word. The transfer runs on a thread of its own, off the
// runtime.
runtime::Awaitable<std::optional<std::string>> anthropic_key_refusal(std::string base_url,
                                                                     std::string key,
                                                                     http::TransferLimits limits);

}  // namespace tavolen::core::model_client
