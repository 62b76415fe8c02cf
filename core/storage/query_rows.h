#pragma once

#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "base/try.h"
#include "core/error.h"
#include "core/storage/statement.h"

namespace tavolen::core::storage {

// Runs a query and reads every row with `read_row(statement)`, in the order
// the database gives. The first row that cannot be read ends the query with
// its error; the rows read before it are dropped.
template <class Row, class ReadRow, class... Values>
std::expected<std::vector<Row>, Error> query_rows(sqlite3* connection, std::string_view sql,
                                                  ReadRow read_row, const Values&... values) {
  auto statement = TRY(Statement::prepare(connection, sql));
  TRY(statement.bind_all(values...));
  std::vector<Row> rows;
  rows.reserve(4);
  for (;;) {
    const bool has_row = TRY(statement.step());
    if (!has_row) break;
    rows.push_back(TRY(read_row(statement)));
  }
  return rows;
}

// Runs a query and reads its first row only; none when it has no row.
template <class Row, class ReadRow, class... Values>
std::expected<std::optional<Row>, Error> query_first_row(sqlite3* connection, std::string_view sql,
                                                         ReadRow read_row,
                                                         const Values&... values) {
  auto statement = TRY(Statement::prepare(connection, sql));
  TRY(statement.bind_all(values...));
  const bool has_row = TRY(statement.step());
  if (!has_row) return std::nullopt;
  return TRY(read_row(statement));
}

}  // namespace tavolen::core::storage
