#include "protocol/threads/thread_params.h"

namespace tavolen::protocol {

bool from_json(const jsonrpc::Value& value, ThreadStartParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "ThreadStartParams", 1);
  return o && o.map_optional("title", out.title) && o.done();
}

bool from_json(const jsonrpc::Value& value, ThreadListParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "ThreadListParams", 2);
  return o && o.map_optional("cursor", out.cursor) && o.map_optional("limit", out.limit) &&
         o.done();
}

bool from_json(const jsonrpc::Value& value, ThreadResumeParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "ThreadResumeParams", 1);
  return o && o.map("threadId", out.thread_id) && o.done();
}

bool from_json(const jsonrpc::Value& value, ThreadArchiveParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "ThreadArchiveParams", 1);
  return o && o.map("threadId", out.thread_id) && o.done();
}

bool from_json(const jsonrpc::Value& value, ThreadAppendNoticeParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "ThreadAppendNoticeParams", 2);
  return o && o.map("threadId", out.thread_id) && o.map("text", out.text) && o.done();
}

}  // namespace tavolen::protocol
