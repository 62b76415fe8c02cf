#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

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

// One write of a group that atomic_write_durably makes.
struct AtomicWrite {
  std::filesystem::path path;
  std::string_view bytes;
};

// atomic_write(path, bytes, true) for each write, their flushes made together
// (see base::replace_files_durably): a group waits for the device about as
// long as one write does. One result per write, in order; a write that fails
// leaves the others going.
std::vector<std::expected<void, base::Error>> atomic_write_durably(
    std::span<const AtomicWrite> writes);

}  // namespace tavolen::acp
