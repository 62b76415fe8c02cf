#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/storage/db.h"

namespace tavolen::core::storage {

// The `tool_cache` table: tool results kept for a time to live.
class ToolCache {
 public:
  explicit ToolCache(Db db) : db_(std::move(db)) {}

  // The payload stored under the key while it is fresh at `now` (ms); an
  // expired row is a miss but stays until the next write of its key.
  std::expected<std::optional<std::string>, Error> check(std::string_view key,
                                                         std::int64_t now) const;
  std::expected<void, Error> write(std::string_view key, std::string_view tool,
                                   std::string_view payload, std::int64_t created_at,
                                   std::int64_t ttl_secs) const;

 private:
  Db db_;
};

}  // namespace tavolen::core::storage
