#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/storage/db.h"
#include "core/storage/session_index_row.h"
#include "protocol/ids.h"

namespace tavolen::core::storage {

// A thread's new update time.
struct SessionTouch {
  protocol::ThreadId thread_id;
  std::int64_t updated_at = 0;
};

// The `session_index` table: one row per conversation thread.
class SessionIndex {
 public:
  explicit SessionIndex(Db db) : db_(std::move(db)) {}

  std::expected<std::optional<SessionIndexRow>, Error> get(
      const protocol::ThreadId& thread_id) const;
  std::expected<bool, Error> is_archived(const protocol::ThreadId& thread_id) const;
  // A page of live threads, most recently updated first. The cursor is the
  // previous page's next_cursor; the limit is clamped to 1..200 (50 when none).
  std::expected<SessionPage, Error> list(std::optional<std::string_view> cursor,
                                         std::optional<std::uint32_t> limit) const;
  // Sets updated_at, and the title when one is given.
  std::expected<void, Error> touch(const protocol::ThreadId& thread_id, std::int64_t updated_at,
                                   const std::optional<std::string>& title) const;
  // Sets each touch's updated_at, in order (a thread touched twice keeps the
  // later time), all in one transaction: either every touch is written or,
  // on failure, none.
  std::expected<void, Error> touch_all(std::span<const SessionTouch> touches) const;
  std::expected<void, Error> rename(const protocol::ThreadId& thread_id,
                                    std::string_view title) const;
  // Inserts the row, or replaces every member but created_at; either way live.
  std::expected<void, Error> upsert(const SessionIndexRow& row) const;
  std::expected<void, Error> archive(const protocol::ThreadId& thread_id) const;
  std::expected<void, Error> update_path(const protocol::ThreadId& thread_id,
                                         std::string_view path) const;
  // Live root chats, oldest first.
  std::expected<std::vector<ChatSessionFile>, Error> chat_session_files() const;

 private:
  Db db_;
};

}  // namespace tavolen::core::storage
