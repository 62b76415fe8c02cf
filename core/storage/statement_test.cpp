/*
 * Runs Statement and its helper functions against a fresh database holding one small table. The
 * tests cover reported types and shown text, strict blob reads, change counts and row ids, scripts
 * of several statements with their error messages, and queries for all rows or the first. Work on
 * the connection happens inside with_connection, and its result is checked outside.
 */
#include "core/storage/statement.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/try.h"
#include "core/storage/query_rows.h"
#include "core/testing/db_fixture.h"

namespace tavolen::core::storage {
namespace {

using testing_support::FreshDbTest;
using Bytes = std::vector<std::uint8_t>;

class StatementTest : public FreshDbTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first, as db_ is used right after it.
    FreshDbTest::SetUp();
    ASSERT_TRUE(db_);
    // The value column has no declared type, so SQLite keeps each value in the type it was given.
    // An INTEGER PRIMARY KEY is the row id itself, so ids can be compared with last_insert_row_id.
    run("CREATE TABLE probe(id INTEGER PRIMARY KEY, value)");
  }

  void run(const std::string& sql) {
    const auto ran = db_->with_connection([&](sqlite3* c) { return execute(c, sql); });
    // A failed ASSERT leaves only this helper, so the calling test is marked as failed but goes
    // on.
    ASSERT_TRUE(ran.has_value()) << sql << ": " << ran.error().to_string();
  }
};

TEST_F(StatementTest, ColumnTypesAndShownTextFollowTheStoredValue) {
  // One SQL literal with the type and the text it should be reported as; no text is expected for
  // NULL.
  struct Case {
    const char* literal;
    ColumnType type;
    std::optional<std::string> shown;
  };
  const Case cases[] = {
      {"42", ColumnType::kInteger, "42"},        {"2.5", ColumnType::kReal, "2.5"},
      {"'text'", ColumnType::kText, "text"},     {"x'6869'", ColumnType::kBlob, "hi"},
      {"NULL", ColumnType::kNull, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto read = db_->with_connection(
        [&](sqlite3* connection)
            -> std::expected<std::pair<ColumnType, std::optional<std::string>>, Error> {
          auto statement =
              TRY(Statement::prepare(connection, std::string("SELECT ") + c.literal + ", 1"));
          // EXPECT is used because an ASSERT needs a function returning void, and this lambda
          // returns a value.
          EXPECT_TRUE(TRY(statement.step()));
          EXPECT_EQ(statement.column_count(), 2);
          // The type first: showing a value as text may convert it.
          const ColumnType type = statement.column_type(0);
          return std::pair(type, statement.shown_text(0));
        });
    ASSERT_TRUE(read.has_value()) << c.literal;
    EXPECT_EQ(read->first, c.type) << c.literal;
    EXPECT_EQ(read->second, c.shown) << c.literal;
  }
}

TEST_F(StatementTest, BlobsReadBackWholeAndOtherTypesAreRefused) {
  // Zero bytes at the start and in the middle would expose a read that treats the blob as
  // terminated text.
  const Bytes stored = {0x00, 0xff, 0x10, 0x00, 0x7f};
  const auto written = db_->with_connection([&](sqlite3* connection) {
    return run_statement(connection, "INSERT INTO probe(id, value) VALUES (1, ?1)",
                         std::span<const std::uint8_t>(stored));
  });
  ASSERT_TRUE(written.has_value()) << written.error().to_string();
  // Row 2 holds a blob of no bytes and row 3 a text, the two cases that differ from a plain blob
  // read.
  run("INSERT INTO probe(id, value) VALUES (2, x''), (3, 'not a blob')");

  const auto blob_of = [&](std::int64_t id) {
    return db_->with_connection([&](sqlite3* connection) -> std::expected<Bytes, Error> {
      auto statement = TRY(Statement::prepare(connection, "SELECT value FROM probe WHERE id=?1"));
      TRY(statement.bind_all(id));
      EXPECT_TRUE(TRY(statement.step()));
      // The bytes are copied into the result before the statement is destroyed at the end of the
      // lambda.
      return statement.blob(0);
    });
  };
  // An expected equals a plain value only when it holds one, so a failed read fails this check
  // too.
  EXPECT_EQ(blob_of(1), stored);
  EXPECT_EQ(blob_of(2), Bytes{});
  const auto refused = blob_of(3);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().to_string().find("expected blob, found text"), std::string::npos)
      << refused.error().to_string();
}

TEST_F(StatementTest, ChangedRowsAndTheLastInsertedRowIdDescribeTheLatestWrite) {
  const auto facts = db_->with_connection(
      [](sqlite3* connection) -> std::expected<std::vector<std::int64_t>, Error> {
        std::vector<std::int64_t> seen;
        TRY(run_statement(connection, "INSERT INTO probe(id, value) VALUES (7, 'a')"));
        // The id was given explicitly, so the last row id is 7.
        seen.push_back(last_insert_row_id(connection));
        // Without an id SQLite takes the largest one plus one, so these rows get 8 and 9. The last
        // row id is then 9 and the change count 2.
        TRY(run_statement(connection, "INSERT INTO probe(value) VALUES ('b'), ('c')"));
        seen.push_back(last_insert_row_id(connection));
        seen.push_back(changed_rows(connection));
        // Rows 8 and 9 match and row 7 does not, so the count is again 2.
        TRY(run_statement(connection, "UPDATE probe SET value = 'z' WHERE id >= ?1",
                          std::int64_t{8}));
        seen.push_back(changed_rows(connection));
        // No row has id 100. The statement still succeeds, and it sets the count to 0 instead of
        // leaving the earlier 2.
        TRY(run_statement(connection, "DELETE FROM probe WHERE id = 100"));
        seen.push_back(changed_rows(connection));
        return seen;
      });
  ASSERT_TRUE(facts.has_value()) << facts.error().to_string();
  EXPECT_EQ(*facts, (std::vector<std::int64_t>{7, 9, 2, 2, 0}));
}

TEST_F(StatementTest, ExecuteRunsEveryStatementAndReportsSqlitesMessage) {
  // Both inserts must run from a single call, which the two rows read back below confirm.
  run("INSERT INTO probe(id, value) VALUES (1, 'a'); INSERT INTO probe(id, value) VALUES (2, 'b')");
  EXPECT_EQ(testing_support::rows(*db_, "SELECT id, value FROM probe ORDER BY id"),
            (std::vector<std::string>{"1|a", "2|b"}));

  // Row 1 exists already, so this insert breaks the primary key, and SQLite's own message must
  // reach the caller unchanged.
  const auto failed = db_->with_connection(
      [](sqlite3* connection) { return execute(connection, "INSERT INTO probe(id) VALUES (1)"); });
  ASSERT_FALSE(failed.has_value());
  // The pointer is checked first because the next line reads through it.
  ASSERT_NE(failed.error().sqlite_error(), nullptr);
  EXPECT_EQ(failed.error().sqlite_error()->message, "UNIQUE constraint failed: probe.id");
}

TEST_F(StatementTest, QueryRowsReadsEveryRowOrTheFirstOnly) {
  run("INSERT INTO probe(id, value) VALUES (1, 'a'), (2, 'b'), (3, 'c')");
  // Turns the current row into a value; a column that is not text becomes an error instead.
  const auto read_value = [](const Statement& row) { return row.text(0); };
  const auto all = db_->with_connection([&](sqlite3* connection) {
    // The parameter 2 leaves out row 1, so "b" and "c" remain, in id order.
    return query_rows<std::string>(connection, "SELECT value FROM probe WHERE id >= ?1 ORDER BY id",
                                   read_value, std::int64_t{2});
  });
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(*all, (std::vector<std::string>{"b", "c"}));

  const auto first = db_->with_connection([&](sqlite3* connection) {
    // Descending order puts row 3 first, so the one value returned is "c".
    return query_first_row<std::string>(connection, "SELECT value FROM probe ORDER BY id DESC",
                                        read_value);
  });
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, std::optional<std::string>("c"));

  const auto none = db_->with_connection([&](sqlite3* connection) {
    return query_first_row<std::string>(connection, "SELECT value FROM probe WHERE id > 9",
                                        read_value);
  });
  ASSERT_TRUE(none.has_value());
  // Finding no row counts as success: the outer result holds a value, and the optional inside it
  // is empty.
  EXPECT_EQ(*none, std::nullopt);
}

}  // namespace
}  // namespace tavolen::core::storage
