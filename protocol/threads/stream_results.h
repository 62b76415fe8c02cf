#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// Entries of the activity stream as the stream methods and notifications
// write them: members in byte order, absent optional members left out.

struct StreamEntry {
  std::int64_t seq = 0;
  std::int64_t ts = 0;
  std::string kind;
  std::string thread_id;
  std::optional<std::int64_t> turn_index;
  std::optional<std::string> content;
  std::optional<std::string> thread_title;
};

struct StreamEntriesResponse {
  std::vector<StreamEntry> entries;
  std::optional<std::int64_t> next_before_seq;
};

jsonrpc::Value to_json(const StreamEntry& entry);
jsonrpc::Value to_json(const StreamEntriesResponse& response);

}  // namespace tavolen::protocol
