/*
 * Reads the params of the turn methods from JSON, reporting failures through the path and
 * returning false. Each reader chains its members through an ObjectMapper and ends with done(). On
 * failure the output may already be partly filled, so callers must not use it.
 */
#include "protocol/threads/turn_params.h"

namespace tavolen::protocol {

bool from_json(const jsonrpc::Value& value, TurnSendParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "TurnSendParams");
  // The order of these calls is also the order of the array form: ["hi", id, true] reads as text,
  // threadId, fresh.
  if (!(o && o.map("text", out.text) && o.map_optional("threadId", out.thread_id) &&
        o.map_optional("fresh", out.fresh) && o.done())) {
    return false;
  }
  // The id becomes a row, a file name and an actor's name, so its form is
  // checked here, once, after every other member has read.
  if (out.thread_id && !has_thread_id_form(out.thread_id->str())) {
    return path.field("threadId")
        .report("invalid threadId: expected \"th_\" and 32 lowercase hex digits");
  }
  return true;
}

bool from_json(const jsonrpc::Value& value, TurnCancelParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "TurnCancelParams");
  return o && o.map("turnId", out.turn_id) && o.done();
}

bool from_json(const jsonrpc::Value& value, TurnRerouteParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "TurnRerouteParams");
  return o && o.map("turnId", out.turn_id) && o.done();
}

bool from_json(const jsonrpc::Value& value, TurnApproveParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "TurnApproveParams");
  // Only the first two members are required; the optional ones may be missing or null.
  return o && o.map("toolUseId", out.tool_use_id) && o.map("approve", out.approve) &&
         o.map_optional("reason", out.reason) && o.map_optional("agentId", out.agent_id) &&
         o.map_optional("editedInput", out.edited_input) && o.done();
}

}  // namespace tavolen::protocol
