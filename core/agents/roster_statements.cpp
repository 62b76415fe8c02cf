/*
 * Keeps the agent tree in the `running_agents` table: each function here takes the database
 * connection through with_connection, runs its SQL there and hands any error back to the caller,
 * logging nothing. Writers store enums as words, and read_row turns a stored row back into a
 * RosterRow, checking its texts for UTF-8 on the way. The two selects share kColumns and read_row,
 * so their column order has to agree. The two batch status updates share one transaction helper,
 * which differs between them in whether a row that is no longer running may change.
 */
#include "core/agents/roster_statements.h"

#include "base/try.h"
#include "base/utf8.h"
#include "core/storage/query_rows.h"
#include "core/storage/sqlite_failure.h"
#include "core/storage/statement.h"

namespace tavolen::core::agents {

using storage::query_rows;
using storage::run_statement;
using storage::Statement;

namespace {

// A column's place in this list, counted from 0, is the index read_row asks for: id is 0, flavor
// is 8. Moving or inserting a column means renumbering there too. The text ends in a newline and
// has no FROM, so a caller can append its own clauses or put a WITH in front.
constexpr std::string_view kColumns =
    "SELECT id, parent_id, visibility, status, label, thread_id, created_at, token_cap, flavor\n";

Error not_utf8(int column) {
  return storage::stored_value_mismatch("running_agents column " + std::to_string(column) +
                                        " is not valid UTF-8");
}

// SQLite does not check that stored text is valid UTF-8, so the check is made here, before the
// bytes reach ids and labels.
std::expected<std::string, Error> utf8_text(const Statement& row, int column) {
  std::string text = TRY(row.text(column));
  if (!base::is_valid_utf8(text)) return std::unexpected(not_utf8(column));
  return text;
}

// NULL passes through as an absent value; just a text that is present can fail the UTF-8 check.
std::expected<std::optional<std::string>, Error> optional_utf8_text(const Statement& row,
                                                                    int column) {
  auto text = TRY(row.optional_text(column));
  if (text && !base::is_valid_utf8(*text)) return std::unexpected(not_utf8(column));
  return text;
}

// Reads the columns by position and gives up at the first one that fails, so a caller gets a
// complete row or an error, never a half-filled row.
std::expected<RosterRow, Error> read_row(const Statement& row) {
  RosterRow read;
  read.id = protocol::AgentId(TRY(utf8_text(row, 0)));
  if (auto parent = TRY(optional_utf8_text(row, 1))) read.parent_id.emplace(std::move(*parent));
  // The match is exact: 'hidden' hides the agent, while 'Hidden' or an empty text reads as
  // visible.
  read.visibility = TRY(utf8_text(row, 2)) == "hidden" ? protocol::AgentVisibility::kHidden
                                                       : protocol::AgentVisibility::kVisible;
  // A word that is not a known status does not fail the row but reads as running. The stored word
  // for a completed agent is 'done', so 'completed' in this column would come back as running.
  read.status = status_from_stored_text(TRY(utf8_text(row, 3)));
  read.label = TRY(utf8_text(row, 4));
  read.thread_id = protocol::ThreadId(TRY(utf8_text(row, 5)));
  // A value of the wrong type, such as the text 'not a number', is an error here and not a silent
  // 0.
  read.created_at = TRY(row.integer(6));
  read.token_cap = TRY(row.optional_integer(7));
  read.flavor = TRY(optional_utf8_text(row, 8));
  return read;
}

}  // namespace

std::expected<void, Error> upsert_running_agent_row(const storage::Db& db, const RosterRow& row) {
  return db.with_connection([&](sqlite3* connection) {
    // REPLACE removes the old row and inserts a new one, so a column left out of the list would
    // lose its value. The arguments bind in order to ?1 to ?9. An absent parent stays absent
    // through transform and is stored as NULL.
    return run_statement(
        connection,
        "INSERT OR REPLACE INTO running_agents\n"
        "  (id, parent_id, visibility, status, label, thread_id, created_at, token_cap, flavor)\n"
        "  VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        row.id, row.parent_id.transform(&protocol::AgentId::to_string),
        protocol::agent_visibility_name(row.visibility), protocol::agent_status_name(row.status),
        row.label, row.thread_id, row.created_at, row.token_cap, row.flavor);
  });
}

std::expected<void, Error> update_running_agent_status(const storage::Db& db,
                                                       const protocol::AgentId& id,
                                                       AgentStatus status) {
  return db.with_connection([&](sqlite3* connection) {
    return run_statement(connection, "UPDATE running_agents SET status = ?2 WHERE id = ?1", id,
                         protocol::agent_status_name(status));
  });
}

namespace {

// Sets the status of each row in one transaction (only of the rows still
// running, when `only_running`); a failure rolls the whole batch back.
std::expected<void, Error> update_statuses_in_one_commit(const storage::Db& db,
                                                         const std::vector<StatusChange>& statuses,
                                                         bool only_running) {
  // An empty batch returns before the database is touched, so no empty transaction is opened.
  if (statuses.empty()) return {};
  return db.with_connection([&](sqlite3* connection) -> std::expected<void, Error> {
    // IMMEDIATE takes SQLite's write lock at once, so a busy database shows up here and not
    // halfway through the updates. If it fails, TRY leaves before the block below and no ROLLBACK
    // is tried for a transaction that never began.
    TRY(storage::execute(connection, "BEGIN IMMEDIATE"));
    // The inner lambda catches the early returns of TRY. Without it, a failed update would leave
    // the outer lambda directly, skip the ROLLBACK and keep the transaction open on the
    // connection.
    auto updated = [&]() -> std::expected<void, Error> {
      auto update = TRY(storage::Statement::prepare(
          connection, only_running
                          ? "UPDATE running_agents SET status = ?2 WHERE id = ?1 AND status = ?3"
                          : "UPDATE running_agents SET status = ?2 WHERE id = ?1"));
      // Changes apply in list order. If an id appears twice, the later status wins in the plain
      // update; with `only_running` the first ending wins, because the row no longer matches ?3
      // afterwards.
      for (const auto& [id, status] : statuses) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so each
        // round resets before it binds.
        update.reset();
        if (only_running) {
          // A row already 'canceled' fails the test on ?3, so a change to 'done' touches no row.
          // That is not an error, and neither is an id without a row.
          TRY(update.bind_all(id, protocol::agent_status_name(status),
                              protocol::agent_status_name(AgentStatus::kRunning)));
        } else {
          TRY(update.bind_all(id, protocol::agent_status_name(status)));
        }
        TRY(update.run());
      }
      // A failing COMMIT counts as a failed batch too and goes on to the ROLLBACK below.
      return storage::execute(connection, "COMMIT");
    }();
    // The result of ROLLBACK is dropped so that the caller sees the error that caused it. SQLite
    // may already have rolled back by itself, and then this statement fails harmlessly.
    if (!updated) (void)storage::execute(connection, "ROLLBACK");
    return updated;
  });
}

}  // namespace

std::expected<void, Error> update_running_agent_statuses(
    const storage::Db& db, const std::vector<StatusChange>& statuses) {
  return update_statuses_in_one_commit(db, statuses, false);
}

std::expected<void, Error> finish_running_agent_rows(const storage::Db& db,
                                                     const std::vector<StatusChange>& statuses) {
  return update_statuses_in_one_commit(db, statuses, true);
}

std::expected<void, Error> delete_running_agent_row(const storage::Db& db,
                                                    const std::vector<protocol::AgentId>& ids) {
  return db.with_connection([&](sqlite3* connection) {
    // No transaction is opened around the batch, so each DELETE commits alone. If 'b' fails in a,
    // b, c, then a is gone and c is never tried.
    return storage::run_statement_for_each(connection, "DELETE FROM running_agents WHERE id = ?1",
                                           ids);
  });
}

std::expected<void, Error> prune_finished_running_agents(const storage::Db& db, std::int64_t keep) {
  return db.with_connection([&](sqlite3* connection) {
    // The inner query picks the finished rows to keep, and the outer status test protects
    // unfinished ones. With keep 2 and finished rows old-a (time 1), old-b (1) and new (2), new
    // and old-b stay and old-a goes. A keep of 0 deletes every finished row; a negative one
    // deletes none, since SQLite reads a negative LIMIT as no limit. Both status lists repeat the
    // stored words, so another finished status must be added to each.
    return run_statement(connection,
                         "DELETE FROM running_agents\n"
                         "  WHERE status IN ('done', 'failed', 'canceled')\n"
                         "  AND id NOT IN (\n"
                         "    SELECT id FROM running_agents\n"
                         "    WHERE status IN ('done', 'failed', 'canceled')\n"
                         "    ORDER BY created_at DESC, id DESC\n"
                         "    LIMIT ?1\n"
                         "  )",
                         keep);
  });
}

std::expected<std::vector<RosterRow>, Error> select_running_agent_rows(const storage::Db& db) {
  return db.with_connection(
      [](sqlite3* connection) -> std::expected<std::vector<RosterRow>, Error> {
        return query_rows<RosterRow>(
            connection,
            std::string(kColumns) + "  FROM running_agents ORDER BY created_at ASC, id ASC",
            read_row);
      });
}

std::expected<std::vector<RosterRow>, Error> select_running_agent_subtree_rows(
    const storage::Db& db, const protocol::AgentId& root_id) {
  return db.with_connection(
      [&](sqlite3* connection) -> std::expected<std::vector<RosterRow>, Error> {
        // The walk starts from the agent's own row, so an id without a row yields nothing even if
        // other rows name it as parent. UNION, unlike UNION ALL, drops ids already found, which
        // ends the recursion when parents form a cycle. The outer query sorts by time, not depth,
        // so a child with an earlier creation time comes before its parent.
        return query_rows<RosterRow>(connection,
                                     "WITH RECURSIVE subtree(id) AS (\n"
                                     "  SELECT id FROM running_agents WHERE id = ?1\n"
                                     "  UNION\n"
                                     "  SELECT ra.id FROM running_agents ra\n"
                                     "  JOIN subtree s ON ra.parent_id = s.id\n"
                                     ")\n" +
                                         std::string(kColumns) +
                                         "  FROM running_agents\n"
                                         "  WHERE id IN (SELECT id FROM subtree)\n"
                                         "  ORDER BY created_at ASC, id ASC",
                                     read_row, root_id);
      });
}

}  // namespace tavolen::core::agents
