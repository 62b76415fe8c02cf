/*
 * Reads the approval params through a LenientMapper, member by member, stopping at the first map
 * that returns false; no done() call closes the read as it does with ObjectMapper.
 */
#include "protocol/approvals/approval_params.h"

namespace tavolen::protocol {

bool from_json(const jsonrpc::Value& value, ApprovalsListParams& out, jsonrpc::Path path) {
  jsonrpc::LenientMapper o(value, path);
  return o.map("status", out.status);
}

bool from_json(const jsonrpc::Value& value, ApprovalsRespondParams& out, jsonrpc::Path path) {
  jsonrpc::LenientMapper o(value, path);
  return o.map("id", out.id) && o.map("action", out.action) && o.map("reason", out.reason) &&
         o.map("editedInput", out.edited_input) && o.map("payload", out.payload);
}

}  // namespace tavolen::protocol
