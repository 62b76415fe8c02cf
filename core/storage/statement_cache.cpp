/*
 * Keeps idle compiled statements in a vector ordered from least to most recently used, stored on
 * the connection itself under one key. Handles move out through take and back in through
 * give_back, and the vector owns just those it currently holds. SQLite runs destroy_cache when the
 * data is replaced or the connection closes.
 */
#include "core/storage/statement_cache.h"

#include <sqlite3.h>

namespace tavolen::core::storage {
namespace {

constexpr const char* kCacheKey = "tavolen.statement_cache";

void destroy_cache(void* cache) { delete static_cast<StatementCache*>(cache); }

}  // namespace

void StatementCache::attach(sqlite3* connection) {
  sqlite3_set_clientdata(connection, kCacheKey, new StatementCache(), destroy_cache);
}

void StatementCache::detach(sqlite3* connection) {
  // Replacing the data runs the old value's destructor.
  sqlite3_set_clientdata(connection, kCacheKey, nullptr, nullptr);
}

StatementCache* StatementCache::of(sqlite3* connection) {
  return static_cast<StatementCache*>(sqlite3_get_clientdata(connection, kCacheKey));
}

StatementCache::~StatementCache() {
  for (sqlite3_stmt* statement : statements_) sqlite3_finalize(statement);
}

sqlite3_stmt* StatementCache::take(std::string_view sql) {
  for (auto at = statements_.rbegin(); at != statements_.rend(); ++at) {
    const char* text = sqlite3_sql(*at);
    if (text && sql == text) {
      sqlite3_stmt* statement = *at;
      // A reverse iterator's base() points one past its element, so the next one's base() is the
      // element itself.
      statements_.erase(std::next(at).base());
      return statement;
    }
  }
  return nullptr;
}

void StatementCache::give_back(sqlite3_stmt* statement) {
  // A statement stepped part way holds a read transaction open until reset.
  sqlite3_reset(statement);
  // A reset keeps bindings, so without this the next user would inherit old values.
  sqlite3_clear_bindings(statement);
  statements_.push_back(statement);
  if (statements_.size() > kCapacity) {
    sqlite3_finalize(statements_.front());
    statements_.erase(statements_.begin());
  }
}

}  // namespace tavolen::core::storage
