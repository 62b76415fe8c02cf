/*
 * Reads the params of a message search; query is required, while limit stays empty when absent.
 */
#include "protocol/search/search_params.h"

namespace tavolen::protocol {

bool from_json(const jsonrpc::Value& value, SearchMessagesParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "SearchMessagesParams");
  return o && o.map("query", out.query) && o.map_optional("limit", out.limit) && o.done();
}

}  // namespace tavolen::protocol
