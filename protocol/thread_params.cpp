/*
 * Reads the thread params from JSON, one record per overload. Each reader chains its steps with
 * &&, so the first failure ends the read and becomes the result. The number given to ObjectMapper
 * equals the members mapped and has to change with them.
 */
#include "protocol/thread_params.h"

namespace tavolen::protocol {

bool from_json(const Value& value, ThreadStartParams& out, Path path) {
  ObjectMapper o(value, path, "ThreadStartParams", 1);
  return o && o.map_optional("title", out.title) && o.done();
}

// Both members are optional, so an empty object succeeds and leaves the choice of page to the
// caller.
bool from_json(const Value& value, ThreadListParams& out, Path path) {
  ObjectMapper o(value, path, "ThreadListParams", 2);
  return o && o.map_optional("cursor", out.cursor) && o.map_optional("limit", out.limit) &&
         o.done();
}

bool from_json(const Value& value, ThreadResumeParams& out, Path path) {
  ObjectMapper o(value, path, "ThreadResumeParams", 1);
  return o && o.map("threadId", out.thread_id) && o.done();
}

bool from_json(const Value& value, ThreadArchiveParams& out, Path path) {
  ObjectMapper o(value, path, "ThreadArchiveParams", 1);
  return o && o.map("threadId", out.thread_id) && o.done();
}

// `threadId` is read before `text`, so a failure on `text` can leave `out` partly filled.
bool from_json(const Value& value, ThreadAppendNoticeParams& out, Path path) {
  ObjectMapper o(value, path, "ThreadAppendNoticeParams", 2);
  return o && o.map("threadId", out.thread_id) && o.map("text", out.text) && o.done();
}

}  // namespace tavolen::protocol
