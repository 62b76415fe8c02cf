#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "core/error.h"
#include "core/storage/reader_pool.h"

struct sqlite3;

namespace tavolen::core::storage {

struct ConnectionCloser {
  void operator()(sqlite3* connection) const;
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// The core's one database connection behind one lock, with the schema brought
// up to date when it opens. Copies share the connection and the lock; the
// connection closes with the last copy. Each table has its own small store
// over it (SessionIndex, RoutingLog, ToolCache, AppState, ...), built from a
// copy of the Db.
//
// Every operation takes the lock for its statements, so all SQL of the core
// runs strictly one operation at a time. The lock is not re-entrant: code
// running under `with_connection` must not call back into the `Db`. Long
// reads run on readers of their own instead (`with_reader`), beside the
// lock.
class Db {
 public:
  // Registers the vector extension (once per process), creates the missing
  // parent directories (mode 0700), opens or creates the file (mode 0600; a
  // plain file name, never a URI) and hands it to `from_connection`.
  static std::expected<Db, Error> open(const std::filesystem::path& path);

  // Refuses a connection that cannot write, applies the connection settings
  // (WAL, foreign keys, busy timeout) and brings the schema up to date. Takes the connection; on
  // failure it is closed.
  static std::expected<Db, Error> from_connection(Connection connection);

  // Runs `operation(sqlite3*)` while holding the lock and returns its result.
  template <class Operation>
  auto with_connection(Operation&& operation) const -> std::invoke_result_t<Operation, sqlite3*> {
    std::lock_guard hold(shared_->mutex);
    return std::forward<Operation>(operation)(shared_->connection.get());
  }

  // Runs `operation(sqlite3*)` on a reader of its own, which neither takes
  // the lock nor waits for it: for reads that may be long, so that they hold
  // up no other statement. The reader sees the last committed state; it
  // cannot write. The operation returns a `std::expected<..., Error>`, which
  // also carries a failure to open a reader.
  template <class Operation>
  auto with_reader(Operation&& operation) const -> std::invoke_result_t<Operation, sqlite3*> {
    auto lease = shared_->readers.take();
    if (!lease) return std::unexpected(std::move(lease).error());
    return std::forward<Operation>(operation)(lease->get());
  }

 private:
  struct Shared {
    explicit Shared(std::string file) : readers(std::move(file)) {}
    std::mutex mutex;
    Connection connection;
    ReaderPool readers;  // closed before the shared connection
  };
  explicit Db(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  std::shared_ptr<Shared> shared_;
};

}  // namespace tavolen::core::storage
