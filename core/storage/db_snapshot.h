#pragma once

#include <expected>
#include <filesystem>

#include "core/error.h"

namespace tavolen::core::storage {

// Writes a consistent copy of the database file `source` to `destination`
// (which must not exist yet), while other connections, in this process or
// another, may be writing it: the copy is taken in one read transaction
// through a connection of its own (VACUUM INTO), so it holds every committed
// change, those still in the write-ahead log included, and no half of a
// transaction. Writers are never held up; the copy's file gets mode 0600.
std::expected<void, Error> snapshot_database(const std::filesystem::path& source,
                                             const std::filesystem::path& destination);

}  // namespace tavolen::core::storage
