#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/error.h"
#include "core/storage/session_index_row.h"

namespace tavolen::core::storage {

struct ConnectionCloser {
  void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// The core's one database connection behind one lock. Copies share the
// connection and the lock; the connection closes with the last copy.
//
// Every operation takes the lock for its statements, so all SQL of the core
// runs strictly one operation at a time. The lock is not re-entrant: code
// running under `with_connection` must not call back into the `Db`.
class Db {
 public:
  // Registers the vector extension (once per process), creates the parent
  // directory, opens or creates the file and hands it to `from_connection`.
  static std::expected<Db, Error> open(const std::filesystem::path& path);

  // Applies the connection settings (WAL, foreign keys, busy timeout) and
  // brings the schema up to date. Takes the connection; on failure it is closed.
  static std::expected<Db, Error> from_connection(Connection connection);

  // Runs `operation(sqlite3*)` while holding the lock and returns its result.
  template <class Operation>
  auto with_connection(Operation&& operation) const -> std::invoke_result_t<Operation, sqlite3*> {
    std::lock_guard hold(shared_->mutex);
    return std::forward<Operation>(operation)(shared_->connection.get());
  }

  // Session index.
  std::expected<std::optional<SessionIndexRow>, Error> get_session(
      std::string_view thread_id) const;
  std::expected<bool, Error> is_archived(std::string_view thread_id) const;
  std::expected<SessionPage, Error> list_sessions(std::optional<std::string_view> cursor,
                                                  std::optional<std::uint32_t> limit) const;
  std::expected<void, Error> touch_session(std::string_view thread_id, std::int64_t updated_at,
                                           const std::optional<std::string>& title) const;
  std::expected<void, Error> rename_session(std::string_view thread_id,
                                            std::string_view title) const;
  std::expected<void, Error> upsert_session(const SessionIndexRow& row) const;
  std::expected<void, Error> archive_session(std::string_view thread_id) const;
  std::expected<void, Error> update_session_path(std::string_view thread_id,
                                                 std::string_view path) const;
  std::expected<std::vector<ChatSessionFile>, Error> chat_session_files() const;

  // Routing decisions: a write-only log of routed user turns.
  std::expected<void, Error> insert_routing_decision(const RoutingDecision& decision) const;
  std::expected<void, Error> mark_routing_corrected(std::string_view turn_id) const;

  // Tool-result cache.
  std::expected<std::optional<std::string>, Error> cache_check(std::string_view key,
                                                               std::int64_t now) const;
  std::expected<void, Error> cache_write(std::string_view key, std::string_view tool,
                                         std::string_view payload, std::int64_t created_at,
                                         std::int64_t ttl_secs) const;

  // Raw settings and markers in `app_state`, stored text unchanged.
  std::expected<std::optional<std::string>, Error> app_state_get(std::string_view key) const;
  std::expected<void, Error> app_state_set(std::string_view key, std::string_view value) const;
  std::expected<void, Error> app_state_delete(std::string_view key) const;

 private:
  struct Shared {
    std::mutex mutex;
    Connection connection;
  };
  explicit Db(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  std::shared_ptr<Shared> shared_;
};

}  // namespace tavolen::core::storage
