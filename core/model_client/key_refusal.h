#pragma once

#include <optional>
#include <string>

#include "core/model_client/prepared_request.h"
#include "runtime/executor.h"

namespace tavolen::core::model_client {

// Puts a provider's key check to it: the provider's reason when it refuses
// the key (401 or 403, read from the body; a body that cannot be read whole
// counts as empty), and none when it accepts the key or when the check
// cannot tell (no answer within the request's limits, another status): a key
// is only refused on the provider's word. The transfer runs on a thread of
// its own, off the runtime.
runtime::Awaitable<std::optional<std::string>> key_refusal(PreparedKeyCheck check);

}  // namespace tavolen::core::model_client
