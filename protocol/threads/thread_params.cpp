/*
 * Reads the thread params from JSON. All but the transcript reader go through ObjectMapper: they
 * test the mapper, map the members in turn and finish with done(), stopping at the first failure.
 * These records can also be sent as an array, and the mapper learns positions from nothing but the
 * order of the map calls, so reordering the calls changes what an array means.
 */
#include "protocol/threads/thread_params.h"

namespace tavolen::protocol {

bool from_json(const jsonrpc::Value& value, ThreadStartParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "ThreadStartParams");
  return o && o.map_optional("title", out.title) && o.done();
}

bool from_json(const jsonrpc::Value& value, ThreadListParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "ThreadListParams");
  return o && o.map_optional("cursor", out.cursor) && o.map_optional("limit", out.limit) &&
         o.done();
}

bool from_json(const jsonrpc::Value& value, ThreadResumeParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "ThreadResumeParams");
  return o && o.map("threadId", out.thread_id) && o.done();
}

bool from_json(const jsonrpc::Value& value, ThreadArchiveParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "ThreadArchiveParams");
  return o && o.map("threadId", out.thread_id) && o.done();
}

// The array form is the thread id, then the text.
bool from_json(const jsonrpc::Value& value, ThreadAppendNoticeParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "ThreadAppendNoticeParams");
  return o && o.map("threadId", out.thread_id) && o.map("text", out.text) && o.done();
}

// The lenient mapper has no opening test or done() here, so the one map call decides the result.
// The member is spelled `thread_id`, unlike `threadId` in the readers above.
bool from_json(const jsonrpc::Value& value, ThreadTranscriptParams& out, jsonrpc::Path path) {
  jsonrpc::LenientMapper o(value, path);
  return o.map("thread_id", out.thread_id);
}

}  // namespace tavolen::protocol
