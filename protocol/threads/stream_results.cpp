/*
 * Writes activity stream entries and pages of them as JSON, adding the optional members after the
 * fixed ones.
 */
#include "protocol/threads/stream_results.h"

#include "jsonrpc/record_writer.h"

namespace tavolen::protocol {

using jsonrpc::put_optional;
using jsonrpc::Value;

Value to_json(const StreamEntry& entry) {
  Value out{
      {"seq", entry.seq}, {"ts", entry.ts}, {"kind", entry.kind}, {"threadId", entry.thread_id}};
  // Presence decides, not the value: a turn index of 0 is still written.
  put_optional(out, "turnIndex", entry.turn_index);
  put_optional(out, "content", entry.content);
  put_optional(out, "threadTitle", entry.thread_title);
  return out;
}

// `entries` is written even for an empty page, as [].
Value to_json(const StreamEntriesResponse& response) {
  Value out{{"entries", jsonrpc::list_of(response.entries)}};
  put_optional(out, "nextBeforeSeq", response.next_before_seq);
  return out;
}

}  // namespace tavolen::protocol
