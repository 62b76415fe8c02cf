#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/storage/db.h"

struct sqlite3;

namespace tavolen::core::storage {

// The `app_state` table: raw settings and markers, stored text unchanged.
// Every statement on the table is here: the free functions serve a caller
// that already holds a connection for a longer locked call.
std::expected<std::optional<std::string>, Error> select_app_state(sqlite3* connection,
                                                                  std::string_view key);
std::expected<void, Error> upsert_app_state(sqlite3* connection, std::string_view key,
                                            std::string_view value);

class AppState {
 public:
  explicit AppState(Db db) : db_(std::move(db)) {}

  std::expected<std::optional<std::string>, Error> get(std::string_view key) const;
  std::expected<void, Error> set(std::string_view key, std::string_view value) const;
  std::expected<void, Error> remove(std::string_view key) const;

 private:
  Db db_;
};

}  // namespace tavolen::core::storage
