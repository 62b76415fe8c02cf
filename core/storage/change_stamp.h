#pragma once

#include <array>
#include <cstdint>
#include <optional>

struct sqlite3;

namespace tavolen::core::storage {

// A fingerprint of what has been committed to a database in write-ahead-log
// mode, read without a transaction and so without taking any file lock: the
// two copies of the header of the log's shared-memory index. Every commit,
// by any connection of this process or of another one, rewrites that header
// (its change counter goes up with each transaction), so two equal stamps
// read on one connection mean that nothing was committed in between.
class ChangeStamp {
 public:
  bool operator==(const ChangeStamp&) const = default;

 private:
  friend std::optional<ChangeStamp> read_change_stamp(sqlite3* connection);

  static constexpr std::size_t kHeaderWords = 24;  // two copies of 48 bytes
  std::array<std::uint32_t, kHeaderWords> header_{};
};

// The stamp of `connection`'s main database (every Db connection is in
// write-ahead-log mode); absent while the connection is inside a transaction
// of its own, whose changes no stamp shows yet, or when the shared index
// cannot be reached. Without a stamp a caller reads the database as usual.
std::optional<ChangeStamp> read_change_stamp(sqlite3* connection);

}  // namespace tavolen::core::storage
