#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>

#include "apply-patch/file_change.h"
#include "apply-patch/patch_error.h"
#include "apply-patch/read_text_file.h"
#include "base/beneath.h"

namespace tavolen::apply_patch {

// Carries out one change on the file at `target_path`, which the caller
// resolved from the change's path (that path only names the file in a
// ContextNotFound message). Fails with ContextNotFound or Io.
//
// Add creates the missing parent directories and then the file (an existing
// one is overwritten); Delete removes the file (not a directory); Update
// reads the file as UTF-8 (a regular file of at most `max_read_bytes`),
// applies the hunks in order in memory and writes the result only when every
// hunk matched, keeping the file's final line break, or its absence, and
// ending every line with "\n". A file is never left half written: new
// content replaces it whole or not at all.
std::expected<void, PatchError> apply_file_change(const std::filesystem::path& target_path,
                                                  const FileChange& change,
                                                  std::uint64_t max_read_bytes = kNoReadLimit);

// The same for a target beneath an open directory: every folder made, file
// read, written or removed is reached through that directory with no link
// followed, so the change lands there or fails.
std::expected<void, PatchError> apply_file_change(const base::PathBeneath& target,
                                                  const FileChange& change,
                                                  std::uint64_t max_read_bytes = kNoReadLimit);

}  // namespace tavolen::apply_patch
