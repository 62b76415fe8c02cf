#pragma once

// Helpers for the storage tests: a fixture with a fresh database, raw SQL on a
// connection and small readers of query results.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/storage/db.h"
#include "core/storage/statement.h"
#include "testing/temp_dir.h"

namespace tavolen::core::storage::testing_support {

// A fixture holding a database opened fresh (and so fully migrated) in a
// scratch directory of its own.
class FreshDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Db::open(scratch_.path() / "tavolen.db");
    ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
    db_ = std::make_unique<Db>(std::move(*opened));
  }

  tavolen::testing::TempDir scratch_;
  std::unique_ptr<Db> db_;
};

inline void exec(sqlite3* connection, const std::string& sql) {
  const auto ran = execute(connection, sql);
  EXPECT_TRUE(ran.has_value()) << sql << ": " << ran.error().to_string();
}

// Every row of a query as its columns shown as text (NULL as `null_text`);
// the error when the query cannot be prepared.
inline std::expected<std::vector<std::vector<std::string>>, Error> text_rows(
    sqlite3* connection, const std::string& sql, const std::string& null_text) {
  std::vector<std::vector<std::string>> result;
  auto statement = Statement::prepare(connection, sql);
  if (!statement) return std::unexpected(std::move(statement).error());
  for (;;) {
    const auto has_row = statement->step();
    if (!has_row || !*has_row) break;
    std::vector<std::string> row;
    row.reserve(static_cast<std::size_t>(statement->column_count()));
    for (int column = 0; column < statement->column_count(); ++column) {
      row.push_back(statement->shown_text(column).value_or(null_text));
    }
    result.push_back(std::move(row));
  }
  return result;
}

// Every row of a query, each row's columns joined with "|" (NULL as "NULL").
inline std::vector<std::string> rows(sqlite3* connection, const std::string& sql) {
  std::vector<std::string> result;
  const auto read = text_rows(connection, sql, "NULL");
  if (!read) {
    ADD_FAILURE() << sql << ": " << read.error().to_string();
    return result;
  }
  for (const auto& columns : *read) {
    std::string row;
    for (std::size_t column = 0; column < columns.size(); ++column) {
      if (column > 0) row += "|";
      row += columns[column];
    }
    result.push_back(std::move(row));
  }
  return result;
}

inline std::vector<std::string> rows(const Db& db, const std::string& sql) {
  return db.with_connection([&](sqlite3* connection) { return rows(connection, sql); });
}

inline void exec(const Db& db, const std::string& sql) {
  db.with_connection([&](sqlite3* connection) { exec(connection, sql); });
}

inline std::int64_t scalar(const Db& db, const std::string& sql) {
  const auto result = rows(db, sql);
  EXPECT_EQ(result.size(), 1u) << sql;
  return result.empty() ? -1 : std::stoll(result.front());
}

namespace schema_detail {

using Row = std::vector<std::string>;

// Stands for NULL in the rows of `query`, so that it differs from any text.
inline const std::string kNullMarker = "\xE2\x88\x85";

// All rows of a query as text.
inline std::vector<Row> query(sqlite3* connection, const std::string& sql) {
  auto read = text_rows(connection, sql, kNullMarker);
  if (!read) return {{"error: " + read.error().to_string()}};
  return std::move(*read);
}

inline std::string collapse_whitespace(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The condition of a partial index, from its CREATE statement.
inline std::string partial_condition(sqlite3* connection, const std::string& index) {
  const auto sql = query(connection, "SELECT sql FROM sqlite_schema WHERE name = '" + index + "'");
  if (sql.empty()) return "?";
  const std::string text = sql[0][0];
  const auto where = text.rfind("WHERE");
  return where == std::string::npos ? "?" : collapse_whitespace(text.substr(where));
}

inline void describe_columns(sqlite3* connection, const std::string& table,
                             std::vector<std::string>& out) {
  for (const auto& c : query(connection, "PRAGMA table_info('" + table + "')")) {
    // cid, name, type, notnull, dflt_value, pk
    std::string line = table + "." + c[1] + " " + c[2];
    if (c[3] != "0") line += " NOT NULL";
    if (c[4] != kNullMarker) line += " DEFAULT " + c[4];
    if (c[5] != "0") line += " PK" + c[5];
    out.push_back(line);
  }
}

inline void describe_foreign_keys(sqlite3* connection, const std::string& table,
                                  std::vector<std::string>& out) {
  for (const auto& f : query(connection, "PRAGMA foreign_key_list('" + table + "')")) {
    // id, seq, table, from, to, on_update, on_delete, match
    out.push_back(table + " foreign key " + f[3] + " -> " + f[2] + "(" + f[4] + ") on delete " +
                  f[6]);
  }
}

inline void describe_indexes(sqlite3* connection, const std::string& table,
                             std::vector<std::string>& out) {
  for (const auto& i : query(connection, "PRAGMA index_list('" + table + "')")) {
    // seq, name, unique, origin, partial
    const std::string& name = i[1];
    std::string columns;
    for (const auto& k : query(connection, "PRAGMA index_xinfo('" + name + "')")) {
      // seqno, cid, name, desc, coll, key
      if (k[5] != "1") continue;
      if (!columns.empty()) columns += ", ";
      columns += k[2] + (k[3] == "1" ? " DESC" : "");
    }
    const std::string what = i[3] == "c"    ? "index " + name
                             : i[3] == "pk" ? "primary key"
                                            : "unique";
    std::string line = table;
    line.append(" ").append(what);
    if (i[2] == "1" && i[3] == "c") line.append(" unique");
    line.append(" (").append(columns).append(")");
    if (i[4] == "1") line += " " + partial_condition(connection, name);
    out.push_back(line);
  }
}

}  // namespace schema_detail

// A canonical, line-per-fact description of a database's schema: every table
// and virtual table (shadow tables left out), each column with its declared
// type, NOT NULL, default and key position, foreign keys, indexes with their
// columns, order, uniqueness and partial condition, and triggers. Two
// databases with the same description have the same schema, however their
// statements were written or in which steps they were built.
inline std::vector<std::string> describe_schema(sqlite3* connection) {
  using namespace schema_detail;
  std::vector<std::string> out;
  auto tables = query(connection,
                      "SELECT name, type FROM pragma_table_list WHERE schema = 'main' "
                      "AND type IN ('table', 'virtual') ORDER BY name");
  for (const auto& t : tables) {
    const std::string& name = t[0];
    if (name == "sqlite_schema") continue;
    if (name.starts_with("sqlite_")) {
      out.push_back("internal " + name);
      continue;
    }
    const bool shadow = std::any_of(tables.begin(), tables.end(), [&](const Row& other) {
      return other[1] == "virtual" && name.starts_with(other[0] + "_");
    });
    if (shadow) continue;  // a virtual table's own storage
    out.push_back(t[1] + " " + name);
    if (t[1] == "virtual") {
      const std::string sql = collapse_whitespace(
          query(connection, "SELECT sql FROM sqlite_schema WHERE name = '" + name + "'")[0][0]);
      const auto using_at = sql.find("USING ");
      out.push_back(name + " " + (using_at == std::string::npos ? sql : sql.substr(using_at)));
      continue;
    }
    describe_columns(connection, name, out);
    describe_foreign_keys(connection, name, out);
    describe_indexes(connection, name, out);
  }
  for (const auto& trigger : query(connection,
                                   "SELECT name, tbl_name FROM sqlite_schema "
                                   "WHERE type = 'trigger' ORDER BY name")) {
    out.push_back("trigger " + trigger[0] + " on " + trigger[1]);
  }
  for (const auto& view :
       query(connection, "SELECT name FROM sqlite_schema WHERE type = 'view' ORDER BY name")) {
    out.push_back("view " + view[0]);
  }
  return out;
}

}  // namespace tavolen::core::storage::testing_support
