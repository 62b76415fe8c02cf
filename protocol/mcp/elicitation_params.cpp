/*
 * Reads the user's answer to an elicitation, stopping at the first member that fails, and writes
 * the outcome as a single flag.
 */
#include "protocol/mcp/elicitation_params.h"

namespace tavolen::protocol {

bool from_json(const jsonrpc::Value& value, McpElicitationRespondParams& out, jsonrpc::Path path) {
  jsonrpc::LenientMapper o(value, path);
  return o.map("id", out.id) && o.map("action", out.action) && o.map("content", out.content);
}

jsonrpc::Value to_json(const McpElicitationRespondResult& result) {
  return jsonrpc::Value{{"delivered", result.delivered}};
}

}  // namespace tavolen::protocol
