#include "core/storage/reader_pool.h"

#include <sqlite3.h>

#include <utility>

#include "base/try.h"
#include "core/storage/bounded_snippet.h"
#include "core/storage/db.h"
#include "core/storage/sqlite_failure.h"
#include "core/storage/statement.h"
#include "core/storage/statement_cache.h"

namespace tavolen::core::storage {
namespace {

// Readers kept open between reads; more are opened when reads overlap and
// closed again when they end.
constexpr std::size_t kIdleReaders = 4;

// As long as the shared connection waits for a writer's checkpoint.
constexpr int kReaderBusyTimeoutMs = 5000;

}  // namespace

ReaderPool::Lease::Lease(Lease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)),
      connection_(std::exchange(other.connection_, nullptr)) {}

ReaderPool::Lease::~Lease() {
  if (pool_ && connection_) pool_->give_back(connection_);
}

ReaderPool::~ReaderPool() {
  for (sqlite3* connection : idle_) ConnectionCloser{}(connection);
}

std::expected<ReaderPool::Lease, Error> ReaderPool::take() {
  {
    std::lock_guard hold(mutex_);
    if (!idle_.empty()) {
      sqlite3* connection = idle_.back();
      idle_.pop_back();
      return Lease(this, connection);
    }
  }
  sqlite3* opened = TRY(open_reader(file_));
  return Lease(this, opened);
}

void ReaderPool::give_back(sqlite3* connection) {
  {
    std::lock_guard hold(mutex_);
    if (idle_.size() < kIdleReaders) {
      idle_.push_back(connection);
      return;
    }
  }
  ConnectionCloser{}(connection);
}

std::expected<sqlite3*, Error> open_reader(const std::string& file) {
  // Opened for reading and writing (never creating) so that it shares the
  // write-ahead log's index with the shared connection; query_only then
  // refuses every write on it.
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection connection(raw);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_failure(connection.get(), rc));
  StatementCache::attach(raw);
  if (const int set = sqlite3_busy_timeout(raw, kReaderBusyTimeoutMs); set != SQLITE_OK) {
    return std::unexpected(sqlite_failure(raw, set));
  }
  TRY(execute(raw, "PRAGMA query_only = 1"));
  TRY(register_bounded_snippet(raw));
  return connection.release();
}

}  // namespace tavolen::core::storage
