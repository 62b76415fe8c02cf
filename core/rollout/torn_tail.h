#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace tavolen::core::rollout {

// Keeps the incomplete last line of a transcript (`tail`, the bytes from
// where it begins) in a file of its own beside the transcript, under the
// first free name of "<name>.torn", "<name>.torn.2", ... (claimed
// exclusively, never overwriting one), readable by the owner only. Returns
// the copy's path. Blocking.
std::expected<std::filesystem::path, IoError> keep_torn_tail(
    const std::filesystem::path& transcript, std::string_view tail);

}  // namespace tavolen::core::rollout
