#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "protocol/ids.h"

namespace tavolen::core::threads {

// One entry of a thread list.
struct ThreadSummary {
  protocol::ThreadId thread_id;
  std::optional<std::string> title;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  friend bool operator==(const ThreadSummary&, const ThreadSummary&) = default;
};

// One page of threads, most recently updated first.
struct ThreadPage {
  std::vector<ThreadSummary> threads;
  std::optional<std::string> next_cursor;  // absent on the last page

  friend bool operator==(const ThreadPage&, const ThreadPage&) = default;
};

// {"threadId", "title" (left out when absent), "createdAt", "updatedAt"}.
nlohmann::json to_json(const ThreadSummary& summary);
// {"threads": [...], "nextCursor" (left out on the last page)}.
nlohmann::json to_json(const ThreadPage& page);

}  // namespace tavolen::core::threads
