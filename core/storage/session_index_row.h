#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/ids.h"

namespace tavolen::core::storage {

// One conversation thread in the session index. The archived flag is kept
// by the table but is not part of the row: it is read and set on its own.
struct SessionIndexRow {
  protocol::ThreadId thread_id;
  std::string path;         // the thread's transcript file
  std::int64_t created_at;  // ms since the Unix epoch
  std::int64_t updated_at;  // ms since the Unix epoch
  std::optional<std::string> title;
  std::string source;                         // where the thread came from, as its writer names it
  std::optional<protocol::ThreadId> fork_of;  // absent for a root chat

  friend bool operator==(const SessionIndexRow&, const SessionIndexRow&) = default;
};

// One page of live (not archived) threads, most recently updated first.
struct SessionPage {
  std::vector<SessionIndexRow> rows;
  std::optional<std::string> next_cursor;  // absent on the last page
};

// A thread's id and transcript file, as the episodic backfill walks them.
struct ChatSessionFile {
  protocol::ThreadId thread_id;
  std::string path;

  friend bool operator==(const ChatSessionFile&, const ChatSessionFile&) = default;
};

}  // namespace tavolen::core::storage
