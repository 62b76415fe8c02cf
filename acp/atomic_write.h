#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace tavolen::acp {

// The prefix of an atomic write's temporary file; a fresh ULID follows it.
inline constexpr std::string_view kTemporaryPrefix = ".acp-tmp-";

// Replaces the file at `path` with the bytes so that a reader sees the old
// content or the new one in full: the bytes go to ".acp-tmp-<ULID>" beside
// it, which is renamed over the path. `durable` flushes the file, then its
// directory, so the content and the rename reach the device before the call
// returns. Any failure removes the temporary file and leaves the target as it
// was (a failed directory flush comes after the rename). A path without a
// parent directory is the invalid-input "path has no parent directory: ...".
std::expected<void, base::Error> atomic_write(const std::filesystem::path& path,
                                              std::string_view bytes, bool durable);

}  // namespace tavolen::acp
