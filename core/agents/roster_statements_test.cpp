/*
 * Exercises the `running_agents` statements against a real database and compares what the selects
 * return with what plain SQL finds in the table. Raw INSERTs supply values that the upsert would
 * not write, such as unknown status words or text in a number column. Triggers that abort on row
 * 'b' make a batch fail in the middle, which shows what a delete batch keeps and what a status
 * batch rolls back.
 */
#include "core/agents/roster_statements.h"

#include <gtest/gtest.h>

#include "core/testing/db_fixture.h"
#include "protocol/id_literals.h"

namespace tavolen::core::agents {
namespace {

using namespace protocol::id_literals;

using storage::testing_support::exec;
using storage::testing_support::FreshDbTest;
using storage::testing_support::rows;

// Builds a row whose texts follow from its id: "a" gets the label "label a" and the thread
// "thread-a". Visibility stays at its default, and cap, flavor and current tool stay absent. The
// parent is just an id and need not have a row.
RosterRow agent(std::string_view id, std::optional<std::string_view> parent, AgentStatus status,
                std::int64_t created_at) {
  RosterRow row;
  row.id = protocol::AgentId(id);
  if (parent) row.parent_id.emplace(*parent);
  row.status = status;
  row.label = "label " + row.id.str();
  row.thread_id = protocol::ThreadId("thread-" + row.id.str());
  row.created_at = created_at;
  return row;
}

// Reduces rows to their ids in the order returned, so a comparison checks both membership and
// sorting.
std::vector<std::string> ids_of(const std::vector<RosterRow>& rows) {
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  for (const RosterRow& row : rows) ids.push_back(row.id.str());
  return ids;
}

class RosterStatementsTest : public FreshDbTest {
 protected:
  // Asks the table directly, sorted by id, so that a check on a delete does not depend on the
  // selects under test.
  std::vector<std::string> stored_ids() const {
    return rows(*db_, "SELECT id FROM running_agents ORDER BY id");
  }
};

// The child is stored before its parent, so a parent row is not required at insert time. Reading
// back puts the root first because it was created at 1 and the child at 10.
TEST_F(RosterStatementsTest, RowsRoundTripWithTheirStoredTexts) {
  RosterRow full = agent("agent:a", "agent:root", AgentStatus::kCompleted, 10);
  full.visibility = protocol::AgentVisibility::kHidden;
  full.token_cap = 5000;
  full.flavor = "analyst";
  full.current_tool = "fs_read";
  ASSERT_TRUE(upsert_running_agent_row(*db_, full));
  ASSERT_TRUE(
      upsert_running_agent_row(*db_, agent("agent:root", std::nullopt, AgentStatus::kRunning, 1)));
  // Checks the stored words themselves: kCompleted is written as 'done', not 'completed'. The
  // helper joins the columns of a row with '|'.
  EXPECT_EQ(rows(*db_,
                 "SELECT visibility, status, token_cap, flavor FROM running_agents "
                 "WHERE id='agent:a'"),
            std::vector<std::string>{"hidden|done|5000|analyst"});

  const auto read = select_running_agent_rows(*db_).value();
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0], agent("agent:root", std::nullopt, AgentStatus::kRunning, 1));
  // The current tool is not a column, so it has to be cleared before the whole row can compare
  // equal.
  full.current_tool.reset();
  EXPECT_EQ(read[1], full);

  ASSERT_TRUE(update_running_agent_status(*db_, "agent:a"_agent, AgentStatus::kCanceled));
  // Index 1 is still agent:a, since a status change does not affect the order by creation time.
  EXPECT_EQ(select_running_agent_rows(*db_).value()[1].status, AgentStatus::kCanceled);
}

// None of these status texts is a stored spelling: 'completed' is not 'done', 'DONE' differs in
// case, and one is empty. Each one reads as running instead of failing the load.
TEST_F(RosterStatementsTest, UnknownTextsReadAsRunningAndVisible) {
  exec(*db_,
       "INSERT INTO running_agents(id, visibility, status, label, thread_id, created_at) VALUES "
       "('a', 'Hidden', 'completed', 'l', 't', 1), ('b', 'hidden', 'DONE', 'l', 't', 2), "
       "('c', '', '', 'l', 't', 3)");
  const auto read = select_running_agent_rows(*db_).value();
  ASSERT_EQ(read.size(), 3u);
  for (const RosterRow& row : read) EXPECT_EQ(row.status, AgentStatus::kRunning) << row.id;
  EXPECT_EQ(read[0].visibility, protocol::AgentVisibility::kVisible);
  EXPECT_EQ(read[1].visibility, protocol::AgentVisibility::kHidden);

  // SQLite accepts the text in created_at, so the INSERT succeeds and the fault appears on
  // reading. That one row then fails the whole select, although the three rows before it are
  // readable.
  exec(*db_,
       "INSERT INTO running_agents(id, visibility, status, label, thread_id, created_at) VALUES "
       "('d', 'visible', 'running', 'l', 't', 'not a number')");
  ASSERT_FALSE(select_running_agent_rows(*db_).has_value());
}

// old-a and old-b share the creation time 1, so keeping two finished rows has to break a tie, and
// the larger id, old-b, stays. The running row has the oldest time, 0, yet neither survives by
// luck nor uses up one of the two places.
TEST_F(RosterStatementsTest, PruneKeepsUnfinishedAgentsAndTheNewestFinished) {
  ASSERT_TRUE(
      upsert_running_agent_row(*db_, agent("old-a", std::nullopt, AgentStatus::kFailed, 1)));
  ASSERT_TRUE(
      upsert_running_agent_row(*db_, agent("old-b", std::nullopt, AgentStatus::kCompleted, 1)));
  ASSERT_TRUE(
      upsert_running_agent_row(*db_, agent("new", std::nullopt, AgentStatus::kCanceled, 2)));
  ASSERT_TRUE(
      upsert_running_agent_row(*db_, agent("live", std::nullopt, AgentStatus::kRunning, 0)));
  ASSERT_TRUE(prune_finished_running_agents(*db_, 2));
  EXPECT_EQ(stored_ids(), (std::vector<std::string>{"live", "new", "old-b"}));
  // Keeping 0 finished rows clears them out completely and still leaves the running one.
  ASSERT_TRUE(prune_finished_running_agents(*db_, 0));
  EXPECT_EQ(stored_ids(), std::vector<std::string>{"live"});
}

// The grandchild is created at 2 and its parent at 3, so the expected order shows sorting by time
// and not by depth.
TEST_F(RosterStatementsTest, SubtreeHoldsTheAgentAndItsDescendants) {
  ASSERT_TRUE(
      upsert_running_agent_row(*db_, agent("root", std::nullopt, AgentStatus::kRunning, 1)));
  ASSERT_TRUE(upsert_running_agent_row(*db_, agent("child", "root", AgentStatus::kRunning, 3)));
  ASSERT_TRUE(
      upsert_running_agent_row(*db_, agent("grandchild", "child", AgentStatus::kRunning, 2)));
  ASSERT_TRUE(
      upsert_running_agent_row(*db_, agent("other", std::nullopt, AgentStatus::kRunning, 0)));
  ASSERT_TRUE(upsert_running_agent_row(*db_, agent("orphan", "ghost", AgentStatus::kRunning, 0)));
  EXPECT_EQ(ids_of(select_running_agent_subtree_rows(*db_, "root"_agent).value()),
            (std::vector<std::string>{"root", "grandchild", "child"}));
  EXPECT_EQ(ids_of(select_running_agent_subtree_rows(*db_, "grandchild"_agent).value()),
            std::vector<std::string>{"grandchild"});
  // The orphan names "ghost" as its parent, but ghost has no row of its own, so the walk has
  // nowhere to start and the result is empty, not an error.
  EXPECT_TRUE(select_running_agent_subtree_rows(*db_, "ghost"_agent).value().empty());
}

TEST_F(RosterStatementsTest, BatchDeleteKeepsWhatItDeletedBeforeAFailure) {
  for (const char* id : {"a", "b", "c"}) {
    ASSERT_TRUE(upsert_running_agent_row(*db_, agent(id, std::nullopt, AgentStatus::kRunning, 1)));
  }
  // An empty list of ids is a success that deletes nothing.
  ASSERT_TRUE(delete_running_agent_row(*db_, {}));
  // RAISE(ABORT) undoes just the DELETE that hit 'b', and the rows deleted by earlier statements
  // stay deleted.
  exec(*db_,
       "CREATE TRIGGER keep_b BEFORE DELETE ON running_agents WHEN old.id = 'b' "
       "BEGIN SELECT RAISE(ABORT, 'kept'); END");
  // 'a' goes, 'b' is refused, and 'c' remains because the batch ended before reaching it.
  ASSERT_FALSE(delete_running_agent_row(*db_, {"a"_agent, "b"_agent, "c"_agent}).has_value());
  EXPECT_EQ(stored_ids(), (std::vector<std::string>{"b", "c"}));
}

TEST_F(RosterStatementsTest, StatusesSetTogetherAreAllKeptOrAllRolledBack) {
  for (const char* id : {"a", "b", "c"}) {
    ASSERT_TRUE(upsert_running_agent_row(*db_, agent(id, std::nullopt, AgentStatus::kRunning, 1)));
  }
  ASSERT_TRUE(update_running_agent_statuses(*db_, {}));
  // "gone" has no row, so its UPDATE matches nothing; the batch still succeeds and commits the
  // other two changes.
  ASSERT_TRUE(update_running_agent_statuses(*db_, {{"a"_agent, AgentStatus::kCanceled},
                                                   {"c"_agent, AgentStatus::kCompleted},
                                                   {"gone"_agent, AgentStatus::kFailed}}));
  // Runs the query anew on each call, so the same expression shows the table before and after a
  // failed batch.
  const auto statuses = [&] {
    return rows(*db_, "SELECT id, status FROM running_agents ORDER BY id");
  };
  EXPECT_EQ(statuses(), (std::vector<std::string>{"a|canceled", "b|running", "c|done"}));

  exec(*db_,
       "CREATE TRIGGER keep_b BEFORE UPDATE ON running_agents WHEN old.id = 'b' "
       "BEGIN SELECT RAISE(ABORT, 'kept'); END");
  // 'a' comes first in the list and is already set to failed inside the transaction when 'b'
  // aborts. Finding it still 'canceled' below proves that the rollback undid a finished step, not
  // merely that the batch stopped.
  ASSERT_FALSE(update_running_agent_statuses(
                   *db_, {{"a"_agent, AgentStatus::kFailed}, {"b"_agent, AgentStatus::kFailed}})
                   .has_value());
  EXPECT_EQ(statuses(), (std::vector<std::string>{"a|canceled", "b|running", "c|done"}));
  // The connection is left outside any transaction.
  ASSERT_TRUE(update_running_agent_status(*db_, "c"_agent, AgentStatus::kFailed));
  EXPECT_EQ(statuses().back(), "c|failed");
}

// An ending written ahead of the registry changes only a row still running:
// a cancel committed meanwhile stands, and the batch is still one commit.
TEST_F(RosterStatementsTest, FinishingChangesOnlyRowsStillRunning) {
  ASSERT_TRUE(upsert_running_agent_row(*db_, agent("a", std::nullopt, AgentStatus::kRunning, 1)));
  ASSERT_TRUE(upsert_running_agent_row(*db_, agent("b", std::nullopt, AgentStatus::kCanceled, 1)));
  ASSERT_TRUE(upsert_running_agent_row(*db_, agent("c", std::nullopt, AgentStatus::kRunning, 1)));
  // 'b' is already canceled, so its completion is passed over without an error, and 'c' after it
  // still changes.
  ASSERT_TRUE(finish_running_agent_rows(*db_, {{"a"_agent, AgentStatus::kCompleted},
                                               {"b"_agent, AgentStatus::kCompleted},
                                               {"c"_agent, AgentStatus::kFailed},
                                               {"gone"_agent, AgentStatus::kCompleted}}));
  EXPECT_EQ(rows(*db_, "SELECT id, status FROM running_agents ORDER BY id"),
            (std::vector<std::string>{"a|done", "b|canceled", "c|failed"}));
}

}  // namespace
}  // namespace tavolen::core::agents
