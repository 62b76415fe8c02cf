#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/error.h"

struct sqlite3;

namespace tavolen::core::storage {

// Connections of their own for long reads (a message search, a page of the
// activity stream), so that such a read never holds the lock that every other
// statement of the core waits for. The database runs in write-ahead-log mode,
// so a reader sees the last committed state and neither waits for the writer
// nor holds it up. Readers are opened on first need, kept for reuse, and
// refuse to write (query_only).
class ReaderPool {
 public:
  explicit ReaderPool(std::string file) : file_(std::move(file)) {}
  ~ReaderPool();
  ReaderPool(const ReaderPool&) = delete;
  ReaderPool& operator=(const ReaderPool&) = delete;

  // A reader for the caller alone until the lease is dropped.
  class Lease {
   public:
    Lease(ReaderPool* pool, sqlite3* connection) : pool_(pool), connection_(connection) {}
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    ~Lease();
    sqlite3* get() const { return connection_; }

   private:
    ReaderPool* pool_;
    sqlite3* connection_;
  };

  // An idle reader, or a new one when all are in use.
  std::expected<Lease, Error> take();

 private:
  void give_back(sqlite3* connection);

  std::string file_;
  std::mutex mutex_;
  std::vector<sqlite3*> idle_;
};

// Opens a reader on the database file: no creation, the shared connection's
// settings for waiting on a busy file, writes refused, and the full-text
// functions of the core registered.
std::expected<sqlite3*, Error> open_reader(const std::string& file);

}  // namespace tavolen::core::storage
