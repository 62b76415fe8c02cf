#pragma once

#include <optional>
#include <string>

#include "runtime/executor.h"

namespace tavolen::core::server {

// The version of the Anthropic API the key check speaks.
inline constexpr const char* kAnthropicApiVersion = "2023-06-01";

// Asks the Anthropic API whether it accepts `key`: GET <base_url>/v1/models.
// Answers the provider's error text when the key is refused (401 or 403),
// and none when it is accepted or when the check cannot tell (no answer,
// another status): a key is only refused on the provider's word. No time-out
// of its own; the transfer runs on a thread of its own, off the runtime.
runtime::Awaitable<std::optional<std::string>> anthropic_key_refusal(std::string base_url,
                                                                     std::string key);

}  // namespace tavolen::core::server
