/*
 * Compiles SQL or takes it ready-made from the connection's cache, binds parameters, steps through
 * rows and reads columns, turning failed calls into an Error. A Statement owns its compiled handle
 * until it is destroyed, when the handle goes back to the cache or is finalized. The order of use
 * is prepare, bind, step, then column reads while that row is current; a stepped statement must be
 * reset before it is bound again. The free functions at the end work on the connection directly.
 */
#include "core/storage/statement.h"

#include <sqlite3.h>

#include <climits>

#include "base/try.h"
#include "core/storage/sqlite_failure.h"
#include "core/storage/statement_cache.h"

namespace tavolen::core::storage {

// Meaningful only while a row is current and before a read that converts the value, because SQLite
// leaves the type undefined after a conversion.
int Statement::raw_column_type(int column) const { return sqlite3_column_type(statement_, column); }

ColumnType Statement::column_type(int column) const {
  switch (raw_column_type(column)) {
    case SQLITE_INTEGER:
      return ColumnType::kInteger;
    case SQLITE_FLOAT:
      return ColumnType::kReal;
    case SQLITE_TEXT:
      return ColumnType::kText;
    case SQLITE_BLOB:
      return ColumnType::kBlob;
    default:
      return ColumnType::kNull;
  }
}

int Statement::column_count() const { return sqlite3_column_count(statement_); }

std::optional<std::string> Statement::shown_text(int column) const {
  if (raw_column_type(column) == SQLITE_NULL) return std::nullopt;
  // The text is fetched before its length: fetching may convert the value, and the length must be
  // that of the converted text. An integer 42 becomes "42" with length 2.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  const int length = sqlite3_column_bytes(statement_, column);
  return std::string(bytes ? bytes : "", static_cast<std::size_t>(length));
}

std::expected<Statement, Error> Statement::prepare(sqlite3* connection, std::string_view sql) {
  // The size is cast to int below, so a larger one is refused first. SQLite has not been called
  // yet, so the connection is left out and the message comes from the code alone.
  if (sql.size() > INT_MAX) return std::unexpected(sqlite_failure(nullptr, SQLITE_TOOBIG));
  StatementCache* cache = StatementCache::of(connection);
  if (cache) {
    // The handle was reset and its bindings were cleared by give_back, so it can be bound at once
    // like a newly compiled one.
    if (sqlite3_stmt* cached = cache->take(sql)) return Statement(connection, cached, cache);
  }
  sqlite3_stmt* statement = nullptr;
  const char* tail = nullptr;
  const int rc =
      sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &statement, &tail);
  if (rc != SQLITE_OK) {
    Error error = sqlite_failure(connection, rc);
    // SQLite leaves the handle null when compiling fails, and finalizing null does nothing.
    sqlite3_finalize(statement);
    return std::unexpected(std::move(error));
  }
  // Only a statement that is the whole of its SQL is found again by it.
  const bool whole = statement && tail == sql.data() + sql.size();
  // For "SELECT 1; SELECT 2" the tail stops after the first semicolon, so the statement gets no
  // cache and is finalized when destroyed. SQL that is empty or only a comment yields a null
  // handle, which gets no cache either.
  return Statement(connection, statement, whole ? cache : nullptr);
}

Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_), statement_(other.statement_), cache_(other.cache_) {
  // The handle now has one owner. The moved-from object's destructor finalizes null, which does
  // nothing, so the handle is not released twice.
  other.statement_ = nullptr;
}

// The cache is held as a plain pointer, so a statement that has one must be destroyed before the
// cache is detached from the connection.
Statement::~Statement() {
  if (statement_ && cache_) {
    cache_->give_back(statement_);
  } else {
    sqlite3_finalize(statement_);
  }
}

namespace {

std::expected<void, Error> checked(sqlite3* connection, int rc) {
  if (rc == SQLITE_OK) return {};
  return std::unexpected(sqlite_failure(connection, rc));
}

}  // namespace

std::expected<void, Error> Statement::bind(int index, std::string_view text) {
  if (text.size() > INT_MAX) return std::unexpected(sqlite_failure(nullptr, SQLITE_TOOBIG));
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's text may be gone
  // by the time the statement is stepped.
  return checked(connection_, sqlite3_bind_text(statement_, index, text.data(),
                                                static_cast<int>(text.size()), SQLITE_TRANSIENT));
}

std::expected<void, Error> Statement::bind(int index, std::int64_t value) {
  return checked(connection_, sqlite3_bind_int64(statement_, index, value));
}

std::expected<void, Error> Statement::bind(int index, const std::optional<std::string>& text) {
  // An absent value is stored as SQL NULL, which the optional readers give back as absent.
  if (!text) return checked(connection_, sqlite3_bind_null(statement_, index));
  return bind(index, std::string_view(*text));
}

std::expected<void, Error> Statement::bind(int index, std::optional<std::int64_t> value) {
  if (!value) return checked(connection_, sqlite3_bind_null(statement_, index));
  return bind(index, *value);
}

std::expected<void, Error> Statement::bind(int index, double value) {
  return checked(connection_, sqlite3_bind_double(statement_, index, value));
}

std::expected<void, Error> Statement::bind(int index, std::optional<double> value) {
  if (!value) return checked(connection_, sqlite3_bind_null(statement_, index));
  return bind(index, *value);
}

std::expected<void, Error> Statement::bind(int index, std::span<const std::uint8_t> blob) {
  if (blob.size() > INT_MAX) return std::unexpected(sqlite_failure(nullptr, SQLITE_TOOBIG));
  return checked(connection_, sqlite3_bind_blob(statement_, index, blob.data(),
                                                static_cast<int>(blob.size()), SQLITE_TRANSIENT));
}

std::expected<void, Error> Statement::bind(int index,
                                           std::optional<std::span<const std::uint8_t>> blob) {
  if (!blob) return checked(connection_, sqlite3_bind_null(statement_, index));
  return bind(index, *blob);
}

// The result is dropped because sqlite3_reset only repeats the failure of the last step, which
// step() has already returned. Bindings survive a reset, so a parameter that is not bound again
// keeps its old value.
void Statement::reset() { sqlite3_reset(statement_); }

std::expected<bool, Error> Statement::step() {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(sqlite_failure(connection_, rc));
}

std::expected<void, Error> Statement::run() {
  // Rows are stepped over unread until SQLite reports the end; a failed step leaves the loop
  // through TRY with its error.
  while (true) {
    if (!TRY(step())) return {};
  }
}

std::expected<std::string, Error> Statement::text(int column) const {
  // The type is checked before the value is fetched, since sqlite3_column_text would turn an
  // integer 5 into "5" and hide the mismatch.
  if (raw_column_type(column) != SQLITE_TEXT) {
    return std::unexpected(column_type_mismatch(statement_, column, "text"));
  }
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  const int length = sqlite3_column_bytes(statement_, column);
  return std::string(bytes ? bytes : "", static_cast<std::size_t>(length));
}

std::expected<std::optional<std::string>, Error> Statement::optional_text(int column) const {
  // NULL has to be caught here, because text() refuses it as a type mismatch.
  if (raw_column_type(column) == SQLITE_NULL) return std::optional<std::string>();
  return std::optional<std::string>(TRY(text(column)));
}

std::expected<std::int64_t, Error> Statement::integer(int column) const {
  if (raw_column_type(column) != SQLITE_INTEGER) {
    return std::unexpected(column_type_mismatch(statement_, column, "integer"));
  }
  return static_cast<std::int64_t>(sqlite3_column_int64(statement_, column));
}

std::expected<std::optional<std::int64_t>, Error> Statement::optional_integer(int column) const {
  if (raw_column_type(column) == SQLITE_NULL) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(TRY(integer(column)));
}

std::expected<double, Error> Statement::real(int column) const {
  const int type = raw_column_type(column);
  // An integer 3 reads as 3.0. Values beyond 2^53 in size may be rounded, as a double cannot hold
  // them all exactly.
  if (type == SQLITE_INTEGER) {
    return static_cast<double>(sqlite3_column_int64(statement_, column));
  }
  if (type != SQLITE_FLOAT)
    return std::unexpected(column_type_mismatch(statement_, column, "real"));
  return sqlite3_column_double(statement_, column);
}

std::expected<std::optional<double>, Error> Statement::optional_real(int column) const {
  if (raw_column_type(column) == SQLITE_NULL) return std::optional<double>();
  return std::optional<double>(TRY(real(column)));
}

std::expected<std::vector<std::uint8_t>, Error> Statement::blob(int column) const {
  if (raw_column_type(column) != SQLITE_BLOB) {
    return std::unexpected(column_type_mismatch(statement_, column, "blob"));
  }
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
  const int length = sqlite3_column_bytes(statement_, column);
  // SQLite returns a null pointer for a zero-length blob. Other blobs are copied out, since
  // SQLite's memory is valid only until the next step, reset or conversion.
  if (!bytes || length <= 0) return std::vector<std::uint8_t>();
  return std::vector<std::uint8_t>(bytes, bytes + length);
}

std::expected<void, Error> execute(sqlite3* connection, std::string_view sql) {
  // sqlite3_exec needs a terminated text.
  const std::string terminated(sql);
  // Execution stops at the first statement that fails; those before it stay in effect unless a
  // surrounding transaction is rolled back. The message is read from the connection, so no
  // separate error text is requested.
  const int rc = sqlite3_exec(connection, terminated.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_failure(connection, rc));
  return {};
}

// Other kinds of statement leave the count as it was, so it must be read right after the write it
// should describe.
std::int64_t changed_rows(sqlite3* connection) { return sqlite3_changes64(connection); }

// Zero when the connection has not yet inserted a row.
std::int64_t last_insert_row_id(sqlite3* connection) {
  return sqlite3_last_insert_rowid(connection);
}

}  // namespace tavolen::core::storage
