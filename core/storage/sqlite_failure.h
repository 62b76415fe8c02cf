#pragma once

#include <string>

#include "core/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tavolen::core::storage {

// The core error for a failed SQLite call on `connection`: the result code,
// the connection's extended code and SQLite's own message. Read it before any
// further call on the connection, which would overwrite the message.
Error sqlite_failure(sqlite3* connection, int result_code);

// The core error for a column that holds a value of another type than the
// reader expects (SQLite itself would convert silently).
Error column_type_mismatch(sqlite3_stmt* statement, int column, const char* expected);

// The core error for a stored value that cannot be read as what it should be
// (SQLite's "datatype mismatch" code), with a message naming it.
Error stored_value_mismatch(std::string message);

// The core error for a row that a statement just wrote but cannot find
// again ("not found" code, with the connection's message).
Error missing_row(sqlite3* connection);

}  // namespace tavolen::core::storage
