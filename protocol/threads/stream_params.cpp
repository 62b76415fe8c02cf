/*
 * Reads the stream listing params from JSON; both members may be absent, and done() runs after
 * both are mapped.
 */
#include "protocol/threads/stream_params.h"

namespace tavolen::protocol {

bool from_json(const jsonrpc::Value& value, StreamEntriesParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "StreamEntriesParams");
  return o && o.map_optional("beforeSeq", out.before_seq) && o.map_optional("limit", out.limit) &&
         o.done();
}

}  // namespace tavolen::protocol
