#include "core/storage/db.h"

#include <sqlite3.h>

#include <system_error>

#include "base/try.h"
#include "core/storage/schema.h"
#include "core/storage/sqlite_failure.h"
#include "core/storage/statement.h"
#include "third_party/sqlite_extensions.h"

namespace tavolen::core::storage {

void ConnectionCloser::operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }

namespace {

constexpr int kBusyTimeoutMs = 5000;

std::expected<void, Error> execute(sqlite3* connection, const char* sql) {
  const int rc = sqlite3_exec(connection, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_failure(connection, rc));
  return {};
}

std::expected<std::int64_t, Error> read_user_version(sqlite3* connection) {
  auto statement = TRY(Statement::prepare(connection, "PRAGMA user_version"));
  if (!TRY(statement.step())) {
    return std::unexpected(Error::sqlite(
        SqliteError{SQLITE_ERROR, SQLITE_ERROR, "PRAGMA user_version returned no row"}));
  }
  return statement.integer(0);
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
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return std::unexpected(Error::io(error));
  }

  sqlite3* raw = nullptr;
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Connection connection(raw);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_failure(connection.get(), rc));
  return from_connection(std::move(connection));
}

std::expected<Db, Error> Db::from_connection(Connection connection) {
  sqlite3* raw = connection.get();
  TRY(execute(raw, "PRAGMA journal_mode = WAL"));
  TRY(execute(raw, "PRAGMA foreign_keys = 1"));
  if (const int rc = sqlite3_busy_timeout(raw, kBusyTimeoutMs); rc != SQLITE_OK) {
    return std::unexpected(sqlite_failure(raw, rc));
  }
  const std::int64_t version = TRY(read_user_version(raw));
  TRY(migrate(raw, version));

  auto shared = std::make_shared<Shared>();
  shared->connection = std::move(connection);
  return Db(std::move(shared));
}

}  // namespace tavolen::core::storage
