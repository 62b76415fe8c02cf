#include "third_party/sqlite_extensions.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

Connection open_memory() {
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  return Connection(raw);
}

void exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << (error ? error : "");
}

std::string vector_literal(int hot_index) {
  std::string text = "[";
  for (int i = 0; i < 384; ++i) {
    if (i) text += ",";
    text += (i == hot_index) ? "1.0" : "0.0";
  }
  return text + "]";
}

TEST(SqliteBuild, IsRecentEnoughAndHasTheFullTextAndJsonFeatures) {
  EXPECT_GE(sqlite3_libversion_number(), 3046000);
  auto db = open_memory();
  exec(db.get(), "CREATE VIRTUAL TABLE docs USING fts5(body)");
  exec(db.get(), "CREATE VIRTUAL TABLE old_docs USING fts4(body)");
  exec(db.get(), "CREATE VIRTUAL TABLE boxes USING rtree(id, x0, x1)");
  exec(db.get(), "INSERT INTO docs(body) VALUES ('the quick brown fox'), ('lazy dogs')");
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db.get(),
                               "SELECT body, json_extract('{\"a\":2}', '$.a'), sqrt(16.0) "
                               "FROM docs WHERE docs MATCH 'brown'",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "the quick brown fox");
  EXPECT_EQ(sqlite3_column_int(stmt, 1), 2);
  EXPECT_DOUBLE_EQ(sqlite3_column_double(stmt, 2), 4.0);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
  sqlite3_finalize(stmt);
}

TEST(SqliteBuild, EveryNewConnectionKnowsVec0AfterRegistration) {
  ASSERT_TRUE(tavolen::sqlite::register_vec0().has_value());
  ASSERT_TRUE(tavolen::sqlite::register_vec0().has_value()) << "a second call must be harmless";

  auto db = open_memory();
  exec(db.get(), "CREATE VIRTUAL TABLE items USING vec0(embedding float[384])");
  for (int row = 1; row <= 3; ++row) {
    exec(db.get(), "INSERT INTO items(rowid, embedding) VALUES (" + std::to_string(row) + ", '" +
                       vector_literal(row * 10) + "')");
  }

  sqlite3_stmt* stmt = nullptr;
  const std::string query = "SELECT rowid, distance FROM items WHERE embedding MATCH '" +
                            vector_literal(20) + "' ORDER BY distance LIMIT 2";
  ASSERT_EQ(sqlite3_prepare_v2(db.get(), query.c_str(), -1, &stmt, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db.get());
  std::vector<long long> rows;
  std::vector<double> distances;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    rows.push_back(sqlite3_column_int64(stmt, 0));
    distances.push_back(sqlite3_column_double(stmt, 1));
  }
  sqlite3_finalize(stmt);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], 2);
  EXPECT_DOUBLE_EQ(distances[0], 0.0);
  EXPECT_GT(distances[1], 0.0);

  // A second, independent connection knows vec0 too.
  auto other = open_memory();
  exec(other.get(), "CREATE VIRTUAL TABLE more_items USING vec0(embedding float[384])");
}

}  // namespace
