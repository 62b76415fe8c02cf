#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// One message found by a search, written with members in byte order; the
// thread's title is left out when it has none.
struct MessageSearchHit {
  std::string thread_id;
  std::int64_t turn_index = 0;
  std::string role;
  std::string snippet;
  std::int64_t created_at = 0;
  std::optional<std::string> thread_title;
};

// The result of "search/messages": the hits, best first.
struct SearchMessagesResponse {
  std::vector<MessageSearchHit> results;
};

jsonrpc::Value to_json(const MessageSearchHit& hit);
jsonrpc::Value to_json(const SearchMessagesResponse& response);

}  // namespace tavolen::protocol
