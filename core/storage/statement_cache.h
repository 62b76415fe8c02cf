#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tavolen::core::storage {

// The prepared statements a connection keeps for reuse, so that a statement
// run again and again (a setting read, an index row looked up) is compiled
// once. Attached to the connection itself; `Statement::prepare` takes a
// statement of the same SQL from it when one is free and gives it back
// (reset, its bindings cleared) when done, keeping the most recently used
// `kCapacity`. A statement in use is out of the cache, so two uses of one
// SQL at once each get their own.
//
// Used only under the connection's lock, like the connection itself.
class StatementCache {
 public:
  static constexpr std::size_t kCapacity = 16;

  // Gives `connection` a cache; replaces (and empties) one it had.
  static void attach(sqlite3* connection);
  // Finalizes every cached statement and removes the cache: before the
  // connection closes.
  static void detach(sqlite3* connection);
  // The connection's cache; none when it has none.
  static StatementCache* of(sqlite3* connection);

  StatementCache() = default;
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  ~StatementCache();

  // A cached statement of exactly `sql`, taken out of the cache; none when
  // there is none free.
  sqlite3_stmt* take(std::string_view sql);
  // Keeps `statement` (reset, bindings cleared) as the most recently used,
  // finalizing the least recently used one beyond the capacity.
  void give_back(sqlite3_stmt* statement);

  std::size_t size() const { return statements_.size(); }

 private:
  std::vector<sqlite3_stmt*> statements_;  // most recently used last
};

}  // namespace tavolen::core::storage
