#include "core/memory/backfill_marker.h"

#include "base/try.h"
#include "core/storage/statement.h"

namespace tavolen::core::memory {

std::expected<std::optional<std::string>, Error> episodic_backfill_done(const storage::Db& db) {
  return db.with_connection(
      [](sqlite3* connection) -> std::expected<std::optional<std::string>, Error> {
        auto statement = TRY(
            storage::Statement::prepare(connection, "SELECT value FROM app_state WHERE key = ?1"));
        TRY(statement.bind_all(kEpisodicBackfillMarker));
        if (!TRY(statement.step())) return std::nullopt;
        return TRY(statement.text(0));
      });
}

std::expected<void, Error> mark_episodic_backfill_done(const storage::Db& db) {
  return db.with_connection([](sqlite3* connection) {
    return storage::run_statement(connection,
                                  "INSERT INTO app_state (key, value) VALUES (?1, 'done') "
                                  "ON CONFLICT(key) DO UPDATE SET value = 'done'",
                                  kEpisodicBackfillMarker);
  });
}

}  // namespace tavolen::core::memory
