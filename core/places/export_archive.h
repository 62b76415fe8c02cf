#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"

namespace tavolen::core::places {

// Taking the user's data out: the vault ("vault"), the database
// ("tavolen.db") and the transcripts ("sessions") of a data directory, in
// this order, each only when present; the vault alone when `vault_only`.
// Both forms work on the live files of a running core. The database is
// copied as a consistent snapshot, committed changes still in its
// write-ahead log included. Links inside the trees are followed, but a
// directory already taken (by device and inode) is not entered again, so a
// link into a loop ends. Failures are I/O errors; what was written before a
// failure stays.

// One gzip-compressed tar archive (GNU format, level 6, a bare gzip header)
// at `destination`, created or replaced; returns the destination.
std::expected<std::filesystem::path, Error> export_archive(const std::filesystem::path& data_dir,
                                                           const std::filesystem::path& destination,
                                                           bool vault_only);

// The same items copied into the directory `destination` (made when
// missing; files of the same name replaced, others left). Returns the names
// of the items copied.
std::expected<std::vector<std::string>, Error> export_folder(
    const std::filesystem::path& data_dir, const std::filesystem::path& destination,
    bool vault_only);

// Copies the tree at `from` into `to` (made when missing), replacing files
// of the same name and keeping their permission bits.
std::expected<void, Error> copy_dir_all(const std::filesystem::path& from,
                                        const std::filesystem::path& to);

}  // namespace tavolen::core::places
