/*
 * Reads the stream listing params from JSON; the 2 given to ObjectMapper matches the two members
 * mapped.
 */
#include "protocol/stream_params.h"

namespace tavolen::protocol {

bool from_json(const Value& value, StreamEntriesParams& out, Path path) {
  ObjectMapper o(value, path, "StreamEntriesParams", 2);
  return o && o.map_optional("beforeSeq", out.before_seq) && o.map_optional("limit", out.limit) &&
         o.done();
}

}  // namespace tavolen::protocol
