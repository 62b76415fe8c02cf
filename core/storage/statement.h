#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "protocol/ids.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tavolen::core::storage {

// The storage class of a column value in the current row.
enum class ColumnType { kInteger, kReal, kText, kBlob, kNull };

// One prepared statement: positional parameters bound from 1, stepped row by
// row, columns read by position with strict types. A column read as text must
// hold TEXT, one read as an integer must hold INTEGER; the optional readers
// also accept NULL. Anything else is a failed read (`Error::Sqlite`), so that
// a damaged row is reported instead of being converted silently.
class StatementCache;

class Statement {
 public:
  // Compiles `sql`, or takes a compiled statement of the same SQL from the
  // connection's statement cache (when it has one); a statement that came
  // from the cache, or may enter it, goes back to it when destroyed.
  static std::expected<Statement, Error> prepare(sqlite3* connection, std::string_view sql);

  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  std::expected<void, Error> bind(int index, std::string_view text);
  std::expected<void, Error> bind(int index, const std::string& text) {
    return bind(index, std::string_view(text));
  }
  std::expected<void, Error> bind(int index, const char* text) {
    return bind(index, std::string_view(text));
  }
  // An id is stored as its text.
  template <class Tag>
  std::expected<void, Error> bind(int index, const protocol::BasicId<Tag>& id) {
    return bind(index, std::string_view(id.str()));
  }
  template <class Tag>
  std::expected<void, Error> bind(int index, const std::optional<protocol::BasicId<Tag>>& id) {
    return bind(index, id ? std::optional<std::string>(id->str()) : std::nullopt);
  }
  std::expected<void, Error> bind(int index, std::int64_t value);
  std::expected<void, Error> bind(int index, const std::optional<std::string>& text);
  std::expected<void, Error> bind(int index, std::optional<std::int64_t> value);
  std::expected<void, Error> bind(int index, double value);
  std::expected<void, Error> bind(int index, std::optional<double> value);
  std::expected<void, Error> bind(int index, std::span<const std::uint8_t> blob);
  std::expected<void, Error> bind(int index, std::optional<std::span<const std::uint8_t>> blob);

  // Binds each argument to "?1", "?2", ... in order; stops at the first failure.
  template <class... Values>
  std::expected<void, Error> bind_all(const Values&... values) {
    std::expected<void, Error> result;
    int index = 0;
    (void)((result = bind(++index, values), result.has_value()) && ...);
    return result;
  }

  // Steps once: true when a row is ready to be read, false when done.
  std::expected<bool, Error> step();

  // Makes the statement ready to be bound and stepped again.
  void reset();

  // Steps a statement that returns no rows (or whose rows do not matter).
  std::expected<void, Error> run();

  std::expected<std::string, Error> text(int column) const;
  std::expected<std::optional<std::string>, Error> optional_text(int column) const;
  std::expected<std::int64_t, Error> integer(int column) const;
  std::expected<std::optional<std::int64_t>, Error> optional_integer(int column) const;
  // A REAL column; an INTEGER column is read as its value as a real.
  std::expected<double, Error> real(int column) const;
  std::expected<std::optional<double>, Error> optional_real(int column) const;
  // A BLOB column; a zero-length blob reads as no bytes.
  std::expected<std::vector<std::uint8_t>, Error> blob(int column) const;

  // The type of a column's value in the current row, and the number of
  // columns each row has.
  ColumnType column_type(int column) const;
  int column_count() const;
  // A column's value as text whatever its type, NULL read as absent: for
  // showing a row, never for reading a typed value. SQLite may convert the
  // value in place, so ask for its type before, not after.
  std::optional<std::string> shown_text(int column) const;

 private:
  Statement(sqlite3* connection, sqlite3_stmt* statement, StatementCache* cache)
      : connection_(connection), statement_(statement), cache_(cache) {}

  int raw_column_type(int column) const;

  sqlite3* connection_;
  sqlite3_stmt* statement_;
  StatementCache* cache_;  // where the statement goes back to; none: finalized
};

// Prepares `sql`, binds `values` to "?1", "?2", ... and runs it to the end:
// the whole of a write operation that needs no row back.
template <class... Values>
std::expected<void, Error> run_statement(sqlite3* connection, std::string_view sql,
                                         const Values&... values) {
  auto statement = Statement::prepare(connection, sql);
  if (!statement) return std::unexpected(std::move(statement).error());
  if (auto bound = statement->bind_all(values...); !bound) return bound;
  return statement->run();
}

// Prepares `sql` once and runs it for each value, bound to "?1", in order; the
// first failure stops the rest.
template <class Values>
std::expected<void, Error> run_statement_for_each(sqlite3* connection, std::string_view sql,
                                                  const Values& each) {
  auto statement = Statement::prepare(connection, sql);
  if (!statement) return std::unexpected(std::move(statement).error());
  for (const auto& value : each) {
    if (auto bound = statement->bind_all(value); !bound) return bound;
    if (auto ran = statement->run(); !ran) return ran;
    statement->reset();
  }
  return {};
}

// Runs one or more statements separated by ";" that take no parameters and
// whose rows do not matter ("BEGIN", a schema script).
std::expected<void, Error> execute(sqlite3* connection, std::string_view sql);

// How many rows the most recent INSERT, UPDATE or DELETE on `connection`
// changed (rows changed by triggers not counted).
std::int64_t changed_rows(sqlite3* connection);

// The row id of the most recent successful INSERT on `connection`.
std::int64_t last_insert_row_id(sqlite3* connection);

}  // namespace tavolen::core::storage
