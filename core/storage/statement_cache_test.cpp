/*
 * Exercises the statement cache on the connection of a fresh database, mostly through
 * Statement::prepare. The tests watch the cache's size and what a reused statement returns, since
 * a cached handle carries state from its last use.
 */
#include "core/storage/statement_cache.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/storage/statement.h"
#include "core/testing/db_fixture.h"

namespace tavolen::core::storage {
namespace {

using testing_support::FreshDbTest;

class StatementCacheTest : public FreshDbTest {
 protected:
  template <class Operation>
  auto on_connection(Operation&& operation) {
    return db_->with_connection(std::forward<Operation>(operation));
  }
};

TEST_F(StatementCacheTest, AStatementGoesBackResetAndUnboundAndIsTakenAgain) {
  on_connection([](sqlite3* connection) {
    StatementCache* cache = StatementCache::of(connection);
    ASSERT_NE(cache, nullptr);
    // Opening the database may already have left statements in the cache, so sizes are compared
    // with this starting point.
    const std::size_t before = cache->size();
    {
      auto statement = Statement::prepare(connection, "SELECT ?1");
      ASSERT_TRUE(statement.has_value());
      // The explicit std::int64_t picks the integer overload of bind; a plain int would convert
      // equally well to double and be ambiguous.
      ASSERT_TRUE(statement->bind_all(std::int64_t{5}).has_value());
      ASSERT_TRUE(statement->step().value());  // left on its row
    }
    // Leaving the block destroyed the statement, which put its handle back.
    EXPECT_EQ(cache->size(), before + 1);
    auto again = Statement::prepare(connection, "SELECT ?1");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(cache->size(), before);  // taken out while in use
    // Stepped from the start, with nothing bound.
    ASSERT_TRUE(again->step().value());
    // The 5 bound earlier is gone, and an unbound parameter reads as NULL.
    EXPECT_EQ(again->optional_integer(0).value(), std::nullopt);
  });
}

TEST_F(StatementCacheTest, TwoUsesOfOneSqlAtOnceEachHaveTheirOwn) {
  on_connection([](sqlite3* connection) {
    const std::string sql = "SELECT ?1";
    auto first = Statement::prepare(connection, sql);
    // The first statement is still alive and so out of the cache, which makes this call compile a
    // second handle.
    auto second = Statement::prepare(connection, sql);
    ASSERT_TRUE(first.has_value() && second.has_value());
    ASSERT_TRUE(first->bind_all(std::int64_t{1}).has_value());
    ASSERT_TRUE(second->bind_all(std::int64_t{2}).has_value());
    ASSERT_TRUE(first->step().value());
    ASSERT_TRUE(second->step().value());
    // Both were stepped before either is read, so a shared handle would show the same value twice.
    EXPECT_EQ(first->integer(0).value(), 1);
    EXPECT_EQ(second->integer(0).value(), 2);
  });
}

TEST_F(StatementCacheTest, KeepsTheMostRecentlyUsedSixteenAndOnlyWholeStatements) {
  on_connection([](sqlite3* connection) {
    StatementCache* cache = StatementCache::of(connection);
    ASSERT_NE(cache, nullptr);
    for (int i = 0; i < 20; ++i) {
      // The temporary is destroyed at the end of this line, so its handle goes back before the
      // next round. Of the 20 statements, "SELECT 4" to "SELECT 19" remain.
      ASSERT_TRUE(Statement::prepare(connection, "SELECT " + std::to_string(i)).has_value());
    }
    EXPECT_EQ(cache->size(), StatementCache::kCapacity);
    // The oldest went, the newest stayed.
    EXPECT_EQ(cache->take("SELECT 0"), nullptr);
    sqlite3_stmt* newest = cache->take("SELECT 19");
    EXPECT_NE(newest, nullptr);
    // A handle from take belongs to the caller; giving it back returns ownership to the cache,
    // which finalizes it later.
    cache->give_back(newest);

    // A statement with more SQL behind it is not found again by that SQL.
    const std::size_t before = cache->size();
    ASSERT_TRUE(Statement::prepare(connection, "SELECT 100; SELECT 101").has_value());
    EXPECT_EQ(cache->size(), before);
  });
}

}  // namespace
}  // namespace tavolen::core::storage
