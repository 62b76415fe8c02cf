/*
 * Writes search hits and the list that holds them.
 */
#include "protocol/search/search_results.h"

#include "jsonrpc/record_writer.h"

namespace tavolen::protocol {

using jsonrpc::Value;

Value to_json(const MessageSearchHit& hit) {
  Value out{{"threadId", hit.thread_id},
            {"turnIndex", hit.turn_index},
            {"role", hit.role},
            {"snippet", hit.snippet},
            {"createdAt", hit.created_at}};
  // Added after the fixed members because a missing title must leave no threadTitle member, not a
  // null one.
  jsonrpc::put_optional(out, "threadTitle", hit.thread_title);
  return out;
}

Value to_json(const SearchMessagesResponse& response) {
  return Value{{"results", jsonrpc::list_of(response.results)}};
}

}  // namespace tavolen::protocol
