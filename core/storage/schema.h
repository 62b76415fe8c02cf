#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "core/error.h"

struct sqlite3;

namespace tavolen::core::storage {

// The schema version a fully migrated database carries in `user_version`.
inline constexpr std::int64_t kSchemaVersion = 15;

// One step of the migration ladder: what it adds, and its statements.
struct MigrationStep {
  std::string_view name;
  std::string_view sql;
};

// The migration ladder: element i is step i + 1, which brings a file from
// version i to version i + 1.
std::span<const MigrationStep> migration_steps();

// The file's `user_version`.
std::expected<std::int64_t, Error> read_user_version(sqlite3* connection);

// Runs every step above `from_version` and then sets `user_version` to the
// current version, all in one transaction. On any failure the transaction is
// rolled back, so the file keeps its old schema and version, and SQLite's
// error is returned. Does nothing for a file that is already current or newer,
// or that another connection brought up to date meanwhile.
std::expected<void, Error> migrate(sqlite3* connection, std::int64_t from_version);

}  // namespace tavolen::core::storage
