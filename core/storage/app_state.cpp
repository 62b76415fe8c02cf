/*
 * Runs the three statements of the app_state table. The free functions work on a connection the
 * caller already has; AppState's get and set borrow one through with_connection and delegate to
 * them, while remove runs its own statement there.
 */
#include "core/storage/app_state.h"

#include "base/try.h"
#include "core/storage/statement.h"

namespace tavolen::core::storage {

std::expected<std::optional<std::string>, Error> select_app_state(sqlite3* connection,
                                                                  std::string_view key) {
  auto statement =
      TRY(Statement::prepare(connection, "SELECT value FROM app_state WHERE key = ?1"));
  TRY(statement.bind_all(key));
  // No row means the key is absent, which is a success with no value; an empty stored text comes
  // back as "".
  if (!TRY(statement.step())) return std::nullopt;
  return TRY(statement.text(0));
}

std::expected<void, Error> upsert_app_state(sqlite3* connection, std::string_view key,
                                            std::string_view value) {
  return run_statement(connection,
                       "INSERT INTO app_state (key, value) VALUES (?1, ?2) "
                       "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                       key, value);
}

std::expected<std::optional<std::string>, Error> AppState::get(std::string_view key) const {
  return db_.with_connection(
      [&](sqlite3* connection) { return select_app_state(connection, key); });
}

std::expected<void, Error> AppState::set(std::string_view key, std::string_view value) const {
  return db_.with_connection(
      [&](sqlite3* connection) { return upsert_app_state(connection, key, value); });
}

std::expected<void, Error> AppState::remove(std::string_view key) const {
  return db_.with_connection([&](sqlite3* connection) {
    // A DELETE that matches no row is still a success, so removing an absent key is not an error.
    return run_statement(connection, "DELETE FROM app_state WHERE key = ?1", key);
  });
}

}  // namespace tavolen::core::storage
