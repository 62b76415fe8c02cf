/*
 * Writes to the routing_decisions table with one statement per call: a turn's row is inserted
 * once, and can later be flagged as corrected by its turn_id.
 */
#include "core/storage/routing_log.h"

#include "base/try.h"
#include "core/storage/statement.h"

namespace tavolen::core::storage {

std::expected<void, Error> RoutingLog::insert(const RoutingDecision& decision) const {
  return db_.with_connection([&](sqlite3* connection) {
    return run_statement(connection,
                         "INSERT INTO routing_decisions (turn_id, ts, kind, thread_id, gap_ms) "
                         "VALUES (?1, ?2, ?3, ?4, ?5) "
                         "ON CONFLICT(turn_id) DO NOTHING",
                         decision.turn_id, decision.ts, decision.kind, decision.thread_id,
                         decision.gap_ms);
  });
}

// A turn_id without a row is no error: the UPDATE matches nothing and succeeds, so call this after
// insert.
std::expected<void, Error> RoutingLog::mark_corrected(std::string_view turn_id) const {
  return db_.with_connection([&](sqlite3* connection) {
    return run_statement(connection,
                         "UPDATE routing_decisions SET corrected = 1 WHERE turn_id = ?1", turn_id);
  });
}

}  // namespace tavolen::core::storage
