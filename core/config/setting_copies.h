#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/storage/change_stamp.h"

struct sqlite3;

namespace tavolen::core::config {

// The stored texts of the settings read lately, kept for as long as the
// database's change stamp stays the one they were read at: any commit, by
// this process or another, drops them all. A setting asked for again and
// again then costs no read transaction (and so no file lock) while nothing
// changes, and a change made by anyone is seen at the next read.
//
// Not locked by itself: it is used only inside `Db::with_connection`, whose
// lock every copy of the owning handle shares.
class SettingCopies {
 public:
  // The text stored under `key` (absent: no row), read through `connection`
  // unless a copy of it is still current.
  std::expected<std::optional<std::string>, Error> read(sqlite3* connection, std::string_view key);

  // Drops every copy (a write is under way).
  void forget();

 private:
  // Free-form keys: a caller asking for ever new ones must not make the
  // copies grow without end.
  static constexpr std::size_t kMaxCopies = 256;

  std::optional<storage::ChangeStamp> stamp_;  // the copies were read at this stamp
  std::map<std::string, std::optional<std::string>, std::less<>> texts_;
};

}  // namespace tavolen::core::config
