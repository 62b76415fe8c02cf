/*
 * Stores payloads by key in `tool_cache` and answers lookups by comparing the caller's time with
 * an end computed from the row. Creation time and lifetime are stored as given and the end is
 * worked out at each read, so no clock is read here and a miss deletes nothing.
 */
#include "core/storage/tool_cache.h"

#include <limits>

#include "base/try.h"
#include "core/storage/statement.h"

namespace tavolen::core::storage {

namespace {

// The end of a row's lifetime, saturating instead of overflowing when a
// stored lifetime or creation time is absurdly large.
std::int64_t expiry(std::int64_t created_at, std::int64_t ttl_secs) {
  std::int64_t ttl_ms = 0;
  std::int64_t end = 0;
  // Seconds become milliseconds before the sum: 1000 and 60 give 61000. The sum can only overflow
  // when both parts have the same sign, so the sign of the lifetime picks the right limit for
  // either overflow.
  if (__builtin_mul_overflow(ttl_secs, std::int64_t{1000}, &ttl_ms) ||
      __builtin_add_overflow(created_at, ttl_ms, &end)) {
    return (ttl_secs < 0) ? std::numeric_limits<std::int64_t>::min()
                          : std::numeric_limits<std::int64_t>::max();
  }
  return end;
}

}  // namespace

std::expected<std::optional<std::string>, Error> ToolCache::check(std::string_view key,
                                                                  std::int64_t now) const {
  return db_.with_connection(
      [&](sqlite3* connection) -> std::expected<std::optional<std::string>, Error> {
        auto statement = TRY(Statement::prepare(
            connection, "SELECT payload, created_at, ttl_secs FROM tool_cache WHERE key = ?1"));
        TRY(statement.bind_all(key));
        if (!TRY(statement.step())) return std::nullopt;
        std::string payload = TRY(statement.text(0));
        const std::int64_t created_at = TRY(statement.integer(1));
        const std::int64_t ttl_secs = TRY(statement.integer(2));
        // An expired row is a miss but stays until the next write of its key.
        if (now < expiry(created_at, ttl_secs)) return payload;
        return std::nullopt;
      });
}

std::expected<void, Error> ToolCache::write(std::string_view key, std::string_view tool,
                                            std::string_view payload, std::int64_t created_at,
                                            std::int64_t ttl_secs) const {
  return db_.with_connection([&](sqlite3* connection) {
    // The replaced row goes as a whole, so a new payload never keeps the times of the old one.
    return run_statement(connection,
                         "INSERT OR REPLACE INTO tool_cache (key, tool, payload, created_at, "
                         "ttl_secs) VALUES (?1, ?2, ?3, ?4, ?5)",
                         key, tool, payload, created_at, ttl_secs);
  });
}

}  // namespace tavolen::core::storage
