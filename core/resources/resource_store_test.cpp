/*
 * Runs the store and the statements under it against a fresh database, and reads the table back
 * with plain SQL so that a result does not rest on the store's own reading. Failures are provoked
 * in the database itself: by dropping the table, by a trigger that refuses one delete, and by a
 * value that is not text. Store tests then look at the log, while statement tests look at the
 * returned error.
 */
#include "core/resources/resource_store.h"

#include <gtest/gtest.h>

#include "core/resources/ownership_statements.h"
#include "core/testing/db_fixture.h"
#include "testing/captured_log.h"

namespace tavolen::core::resources {
namespace {

using protocol::AgentId;

using storage::testing_support::exec;
using storage::testing_support::FreshDbTest;
using storage::testing_support::rows;

ResourceEntry entry(const std::string& actor, ResourceKind kind) {
  // Creator and owner are the same actor, as in a fresh record, so a difference in a loaded entry
  // can only come from set_owner.
  const protocol::AgentId id(actor);
  return {id, id, group_id(id, kind), kind};
}

class ResourceStoreTest : public FreshDbTest {
 protected:
  // A new store for each call is enough, because all of its state is in the database behind the
  // handle.
  ResourceStore store() const { return ResourceStore(*db_); }
  std::vector<std::string> table() const {
    return rows(*db_,
                "SELECT resource_id, kind, owner_id, created_by, group_id "
                "FROM resource_ownership ORDER BY rowid");
  }
};

TEST_F(ResourceStoreTest, WritesRowsAndReadsThemBackInIdOrder) {
  store().upsert(ResourceId::for_terminal(9), entry("agent:a", ResourceKind::Terminal));
  store().upsert(ResourceId::for_file("/v/x.md"), entry("actor:user", ResourceKind::File));
  store().upsert(ResourceId::for_browser_tab(1), entry("agent:a", ResourceKind::Browser));
  store().set_owner(ResourceId::for_terminal(9), AgentId("agent:b"));
  store().set_owner(ResourceId::for_terminal(1),
                    AgentId("agent:nobody"));  // no row: nothing changes

  const auto loaded = store().load_all();
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(loaded[0].first.str(), "browser.tab/1");
  EXPECT_EQ(loaded[1].first.str(), "file//v/x.md");
  EXPECT_EQ(loaded[2].first.str(), "terminal/9");
  // Only the owner moved to "agent:b"; the creator and the group made from it still name
  // "agent:a".
  EXPECT_EQ(loaded[2].second, (ResourceEntry{AgentId("agent:a"), AgentId("agent:b"),
                                             "agent:a/terminal", ResourceKind::Terminal}));

  store().delete_rows({ResourceId::for_terminal(9), ResourceId::for_file("/v/x.md")});
  EXPECT_EQ(table(),
            std::vector<std::string>{"browser.tab/1|browser|agent:a|agent:a|agent:a/browser"});
}

TEST_F(ResourceStoreTest, RowsOfAnUnknownKindAreDroppedAtLoad) {
  // Kinds match by exact case: 'Terminal' is as unknown as 'window'. Two of the three rows are
  // therefore dropped and reported in one line.
  exec(*db_,
       "INSERT INTO resource_ownership VALUES ('terminal/1', 'terminal', 'a', 'a', 'a/terminal'), "
       "('x/1', 'Terminal', 'a', 'a', 'a/x'), ('x/2', 'window', 'a', 'a', 'a/x')");
  tavolen::testing::CapturedLog log;
  const auto loaded = store().load_all();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].first.str(), "terminal/1");
  EXPECT_EQ(table().size(), 1u);
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "warning dropped resource_ownership rows with an unrecognized kind on "
                             "load: 2"});
}

TEST_F(ResourceStoreTest, PruneKeepsTheMostRecentlyRecordedRows) {
  for (int i = 0; i < 600; ++i) {
    store().upsert(ResourceId::for_terminal(i), entry("a", ResourceKind::Terminal));
  }
  // Re-recording an old row makes it the newest; a change of owner does not.
  store().upsert(ResourceId::for_terminal(0), entry("a", ResourceKind::Terminal));
  store().set_owner(ResourceId::for_terminal(1), AgentId("b"));
  store().prune(kOwnershipRetention);
  EXPECT_EQ(rows(*db_, "SELECT COUNT(*) FROM resource_ownership"), std::vector<std::string>{"500"});
  const auto kept = [&](int i) {
    return !rows(*db_, "SELECT 1 FROM resource_ownership WHERE resource_id='terminal/" +
                           std::to_string(i) + "'")
                .empty();
  };
  // After the second upsert of 0 the rows run 1 to 599 and then 0, oldest first. The newest 500
  // are 0 and the 499 rows from 101 to 599, so 100 is the last one dropped. Row 1 got a new owner
  // but kept its place, so it goes too.
  EXPECT_TRUE(kept(0));
  EXPECT_FALSE(kept(1));
  EXPECT_FALSE(kept(100));
  EXPECT_TRUE(kept(101));
  EXPECT_TRUE(kept(599));
}

TEST_F(ResourceStoreTest, FailuresBecomeDiagnosticsNotErrors) {
  exec(*db_, "DROP TABLE resource_ownership");
  tavolen::testing::CapturedLog log;
  EXPECT_TRUE(store().load_all().empty());
  store().upsert(ResourceId::for_terminal(1), entry("a", ResourceKind::Terminal));
  store().set_owner(ResourceId::for_terminal(1), AgentId("b"));
  store().delete_rows({ResourceId::for_terminal(1)});
  // The empty list returns before any statement runs, so six calls leave only five warnings.
  store().delete_rows({});
  store().prune(1);
  std::vector<std::string> prefixes;
  // Cuts each line at its first colon, so that the database's own error text is not part of the
  // comparison.
  for (const std::string& line : log.lines()) prefixes.push_back(line.substr(0, line.find(':')));
  EXPECT_EQ(prefixes, (std::vector<std::string>{
                          "warning resource ownership restore (load_all) failed",
                          "warning resource persist (upsert) failed",
                          "warning resource persist (set_owner) failed",
                          "warning resource persist (delete) failed",
                          "warning resource prune (retention) failed",
                      }));
}

TEST_F(ResourceStoreTest, ABatchDeleteStopsAtItsFirstFailureAndKeepsWhatItDeleted) {
  store().upsert(ResourceId::for_terminal(1), entry("a", ResourceKind::Terminal));
  store().upsert(ResourceId::for_terminal(2), entry("a", ResourceKind::Terminal));
  exec(*db_,
       "CREATE TRIGGER refuse BEFORE DELETE ON resource_ownership "
       "WHEN old.resource_id = 'terminal/2' BEGIN SELECT RAISE(ABORT, 'kept'); END");
  // The trigger aborts the delete of "terminal/2" alone. "terminal/1" went before it and is not
  // restored, so the ids are not one all-or-nothing change.
  const auto deleted =
      delete_resource_ownership_row(*db_, {"terminal/1", "terminal/2", "terminal/3"});
  ASSERT_FALSE(deleted.has_value());
  EXPECT_EQ(deleted.error().kind(), Error::Kind::Sqlite);
  EXPECT_EQ(rows(*db_, "SELECT resource_id FROM resource_ownership"),
            std::vector<std::string>{"terminal/2"});
}

TEST_F(ResourceStoreTest, RowsThatAreNotTextFailTheRead) {
  // X'FF' is a blob, not text. One such value fails the whole read, where an unknown kind would
  // cost just its own row.
  exec(*db_, "INSERT INTO resource_ownership VALUES ('file/x', 'file', X'FF', 'a', 'a/file')");
  const auto read = select_resource_ownership_rows(*db_);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().kind(), Error::Kind::Sqlite);
}

}  // namespace
}  // namespace tavolen::core::resources
