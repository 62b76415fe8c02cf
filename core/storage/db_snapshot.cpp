#include "core/storage/db_snapshot.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include "base/try.h"
#include "core/storage/db.h"
#include "core/storage/sqlite_failure.h"
#include "core/storage/statement.h"
#include "third_party/sqlite_extensions.h"

namespace tavolen::core::storage {
namespace {

// A writer holding the database briefly (a checkpoint, a transaction's
// commit) is waited for this long before the copy gives up.
constexpr int kSnapshotBusyTimeoutMs = 5000;

}  // namespace

std::expected<void, Error> snapshot_database(const std::filesystem::path& source,
                                             const std::filesystem::path& destination) {
  if (source.native().find('\0') != std::string::npos ||
      destination.native().find('\0') != std::string::npos) {
    return std::unexpected(Error::io(std::make_error_code(std::errc::invalid_argument)));
  }
  if (auto registered = tavolen::sqlite::register_vec0(); !registered) {
    return std::unexpected(
        Error::internal("cannot load the vector extension: " + registered.error().text()));
  }
  // Opened for reading and writing (without creating) so it can share the
  // write-ahead log's index with the core's own connection; it only reads.
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(source.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  const Connection connection(raw);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_failure(connection.get(), rc));
  if (const int set = sqlite3_busy_timeout(raw, kSnapshotBusyTimeoutMs); set != SQLITE_OK) {
    return std::unexpected(sqlite_failure(raw, set));
  }
  TRY(run_statement(raw, "VACUUM INTO ?1", destination.string()));
  ::chmod(destination.c_str(), 0600);
  return {};
}

}  // namespace tavolen::core::storage
