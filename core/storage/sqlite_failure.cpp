/*
 * Builds the core's Error from SQLite result codes, from columns of an unexpected type and from
 * rows that cannot be found again. Without a connection the text falls back to SQLite's fixed
 * description of the code.
 */
#include "core/storage/sqlite_failure.h"

#include <sqlite3.h>

namespace tavolen::core::storage {

Error sqlite_failure(sqlite3* connection, int result_code) {
  const char* message = connection ? sqlite3_errmsg(connection) : sqlite3_errstr(result_code);
  const int extended = connection ? sqlite3_extended_errcode(connection) : result_code;
  // The low byte of a result code is its primary code: 2067 (a UNIQUE violation) & 0xff gives 19,
  // SQLITE_CONSTRAINT.
  return Error::sqlite(SqliteError{result_code & 0xff, extended, message ? message : ""});
}

namespace {

const char* type_name(int sqlite_type) {
  switch (sqlite_type) {
    case SQLITE_INTEGER:
      return "integer";
    case SQLITE_FLOAT:
      return "real";
    case SQLITE_TEXT:
      return "text";
    case SQLITE_BLOB:
      return "blob";
    default:
      return "null";
  }
}

}  // namespace

Error column_type_mismatch(sqlite3_stmt* statement, int column, const char* expected) {
  const char* name = sqlite3_column_name(statement, column);
  std::string message = "invalid column type at index " + std::to_string(column) + " (" +
                        (name ? name : "?") + "): expected " + expected + ", found " +
                        type_name(sqlite3_column_type(statement, column));
  // No SQLite call has failed here, so the connection holds no fitting message and this one is
  // built by hand.
  return Error::sqlite(SqliteError{SQLITE_MISMATCH, SQLITE_MISMATCH, std::move(message)});
}

Error stored_value_mismatch(std::string message) {
  return Error::sqlite(SqliteError{SQLITE_MISMATCH, SQLITE_MISMATCH, std::move(message)});
}

Error missing_row(sqlite3* connection) { return sqlite_failure(connection, SQLITE_NOTFOUND); }

}  // namespace tavolen::core::storage
