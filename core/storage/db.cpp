#include "core/storage/db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "base/file.h"
#include "base/try.h"
#include "core/storage/bounded_snippet.h"
#include "core/storage/schema.h"
#include "core/storage/sqlite_failure.h"
#include "core/storage/statement.h"
#include "core/storage/statement_cache.h"
#include "third_party/sqlite_extensions.h"

namespace tavolen::core::storage {

void ConnectionCloser::operator()(sqlite3* connection) const {
  if (!connection) return;
  StatementCache::detach(connection);
  sqlite3_close_v2(connection);
}

namespace {

constexpr int kBusyTimeoutMs = 5000;

std::unexpected<Error> not_writable(std::string why) {
  return std::unexpected(Error::sqlite(SqliteError{
      SQLITE_READONLY, SQLITE_READONLY, "the database cannot be written: " + std::move(why)}));
}

// A new database file is created readable by its owner only; SQLite gives
// its WAL and shared-memory files the same mode.
std::expected<void, Error> create_private_file(const std::filesystem::path& path) {
  const auto created = base::FileDescriptor::open(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (created) return {};
  const auto* io = created.error().io_error();
  if (io && io->code == std::errc::file_exists) return {};
  return std::unexpected(created.error());
}

// SQLite quietly falls back to reading only (a file or directory without
// write permission); the core must not boot on such a database.
std::expected<void, Error> require_writable(sqlite3* connection) {
  if (sqlite3_db_readonly(connection, "main") != 0) return not_writable("it opened read-only");
  return {};
}

std::expected<std::string, Error> switch_to_wal(sqlite3* connection) {
  auto statement = TRY(Statement::prepare(connection, "PRAGMA journal_mode = WAL"));
  const bool has_row = TRY(statement.step());
  return has_row ? TRY(statement.text(0)) : std::string();
}

bool is_busy(const Error& error) {
  const auto* sqlite = error.sqlite_error();
  return sqlite != nullptr && sqlite->code == SQLITE_BUSY;
}

// The switch needs the file to itself and does not wait for it as other
// statements do: another connection switching the same new file at the
// same moment makes it fail busy, and it is tried again (as the busy
// timeout would) until the other is done.
std::expected<void, Error> enter_wal_mode(sqlite3* connection) {
  auto mode = switch_to_wal(connection);
  for (int waited_ms = 0; !mode && is_busy(mode.error()) && waited_ms < kBusyTimeoutMs;
       ++waited_ms) {
    sqlite3_sleep(1);
    mode = switch_to_wal(connection);
  }
  if (!mode) return std::unexpected(std::move(mode).error());
  if (*mode != "wal") return not_writable("journal mode stays \"" + *mode + "\"");
  return {};
}

}  // namespace

std::expected<Db, Error> Db::open(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos) {
    return std::unexpected(Error::sqlite(
        SqliteError{SQLITE_CANTOPEN, SQLITE_CANTOPEN, "database path contains a NUL byte"}));
  }
  // Every connection, this one included, must know vec0 before the schema
  // (whose vector tables use it) is created or read.
  if (auto registered = tavolen::sqlite::register_vec0(); !registered) {
    return std::unexpected(
        Error::internal("cannot load the vector extension: " + registered.error().text()));
  }
  if (path.has_parent_path()) {
    // The database and its WAL hold every conversation: missing folders are
    // made private to the user (existing ones keep their permissions).
    TRY(base::create_private_directories(path.parent_path()));
  }
  TRY(create_private_file(path));

  // Plain file names only: a directory named like a URI ("file:x?mode=memory")
  // must not turn into an in-memory or otherwise redirected database.
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Connection connection(raw);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_failure(connection.get(), rc));
  return from_connection(std::move(connection));
}

std::expected<Db, Error> Db::from_connection(Connection connection) {
  sqlite3* raw = connection.get();
  // The connection keeps its most used statements compiled.
  StatementCache::attach(raw);
  TRY(require_writable(raw));
  // Set first: another process opening the same file now (a new one, which
  // it turns to WAL and migrates too) is waited for, not failed on.
  if (const int rc = sqlite3_busy_timeout(raw, kBusyTimeoutMs); rc != SQLITE_OK) {
    return std::unexpected(sqlite_failure(raw, rc));
  }
  TRY(enter_wal_mode(raw));
  TRY(execute(raw, "PRAGMA foreign_keys = 1"));
  TRY(register_bounded_snippet(raw));
  const std::int64_t version = TRY(read_user_version(raw));
  TRY(migrate(raw, version));

  // Readers open the same file (a database in write-ahead-log mode always
  // has one).
  const char* file = sqlite3_db_filename(raw, "main");
  auto shared = std::make_shared<Shared>(file ? std::string(file) : std::string());
  shared->connection = std::move(connection);
  return Db(std::move(shared));
}

}  // namespace tavolen::core::storage
