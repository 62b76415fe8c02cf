/*
 * Reads a message search's query and optional limit, stopping at the first member that fails.
 */
#include "protocol/search_params.h"

namespace tavolen::protocol {

bool from_json(const Value& value, SearchMessagesParams& out, Path path) {
  ObjectMapper o(value, path, "SearchMessagesParams", 2);
  return o && o.map("query", out.query) && o.map_optional("limit", out.limit) && o.done();
}

}  // namespace tavolen::protocol
