#pragma once

#include <expected>
#include <filesystem>

#include "core/error.h"

namespace tavolen::core::threads {

// Moves `file` into `folder` under its own name, or, when that name is
// taken, under the first free name with "-1", "-2", ... after the part of
// the name before its first dot ("th_x.jsonl.gz" becomes "th_x-1.jsonl.gz",
// so the extensions stay). The move is a rename that never replaces a file
// already there. Returns the new path.
std::expected<std::filesystem::path, IoError> move_to_free_name(
    const std::filesystem::path& file, const std::filesystem::path& folder);

// Renames `from` to `to` unless something exists at `to` (kind: the
// system's "file exists").
std::expected<void, IoError> rename_without_replacing(const std::filesystem::path& from,
                                                      const std::filesystem::path& to);

// The name tried after `name` is taken for the `attempt`th time (from 1).
std::string numbered_name(const std::string& name, int attempt);

}  // namespace tavolen::core::threads
