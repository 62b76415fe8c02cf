/*
 * Runs a table of steps against two connections to one database file and compares the stamp taken
 * just before each step with the one taken just after. The stamp is always read on the fixture's
 * connection, so a write through the second one shows that commits made elsewhere are seen too. A
 * separate test holds a transaction open and expects a stamp only once it has been committed.
 */
#include "core/storage/change_stamp.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "core/storage/app_state.h"
#include "core/storage/db.h"
#include "core/testing/db_fixture.h"

namespace tavolen::core::storage {
namespace {

using testing_support::exec;
using testing_support::FreshDbTest;

class ChangeStampTest : public FreshDbTest {
 protected:
  // Reads the stamp under the Db lock, which is not re-entrant, so it cannot be called from inside
  // `with_connection`.
  std::optional<ChangeStamp> stamp() const {
    return db_->with_connection([](sqlite3* connection) { return read_change_stamp(connection); });
  }
};

TEST_F(ChangeStampTest, EveryCommitChangesItAndNothingElseDoes) {
  auto other = Db::open(scratch_.path() / "tavolen.db");
  ASSERT_TRUE(other.has_value()) << other.error().to_string();
  struct Step {
    const char* what;
    std::function<void()> run;
    bool changes;
    // Runs ahead of the first stamp, which keeps its own effect on the log out of the comparison.
    std::function<void()> before_stamp = [] {};
  };
  // Order matters: the earlier writes leave the row "k" behind, so the UPDATE that is rolled back
  // has something to change.
  const std::vector<Step> steps = {
      {"a write on this connection", [&] { ASSERT_TRUE(AppState(*db_).set("k", "1").has_value()); },
       true},
      {"a read on this connection", [&] { ASSERT_TRUE(AppState(*db_).get("k").has_value()); },
       false},
      {"a read on another connection", [&] { ASSERT_TRUE(AppState(*other).get("k").has_value()); },
       false},
      {"a write on another connection",
       [&] { ASSERT_TRUE(AppState(*other).set("k", "2").has_value()); }, true},
      {"a transaction rolled back",
       [&] {
         exec(*db_, "BEGIN");
         exec(*db_, "UPDATE app_state SET value = '3'");
         exec(*db_, "ROLLBACK");
       },
       false},
      {"a write to a log emptied by a checkpoint",
       [&] { ASSERT_TRUE(AppState(*db_).set("k", "4").has_value()); }, true,
       [&] { exec(*other, "PRAGMA wal_checkpoint(TRUNCATE)"); }},
  };
  for (const auto& step : steps) {
    step.before_stamp();
    const auto before = stamp();
    ASSERT_TRUE(before.has_value()) << step.what;
    step.run();
    const auto after = stamp();
    ASSERT_TRUE(after.has_value()) << step.what;
    EXPECT_EQ(before != after, step.changes) << step.what;
  }
}

TEST_F(ChangeStampTest, ThereIsNoneInsideATransactionOfTheConnection) {
  exec(*db_, "BEGIN");
  exec(*db_, "INSERT INTO app_state (key, value) VALUES ('k', 'v')");
  EXPECT_FALSE(stamp().has_value());
  exec(*db_, "COMMIT");
  EXPECT_TRUE(stamp().has_value());
}

}  // namespace
}  // namespace tavolen::core::storage
