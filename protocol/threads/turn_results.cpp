/*
 * Turns the results of the turn methods into JSON values, with the routing nested inside the
 * "turn/send" result.
 */
#include "protocol/threads/turn_results.h"

#include "jsonrpc/record_writer.h"

namespace tavolen::protocol {

using jsonrpc::put_optional;
using jsonrpc::Value;

Value to_json(const TurnRouting& routing) {
  // Evidence is written even when empty, as [], unlike the gap.
  Value out{{"kind", routing.kind}, {"evidence", Value(routing.evidence)}};
  put_optional(out, "gapMs", routing.gap_ms);
  return out;
}

Value to_json(const TurnSendResponse& response) {
  return Value{{"turnId", response.turn_id},
               {"threadId", response.thread_id},
               {"routing", to_json(response.routing)}};
}

Value to_json(const TurnApproveResponse& response) {
  return Value{{"delivered", response.delivered}};
}

Value to_json(const TurnRerouteResponse& response) {
  // Starting from an empty object makes a response without a thread {} and not null.
  Value out = Value::object();
  put_optional(out, "threadId", response.thread_id);
  return out;
}

}  // namespace tavolen::protocol
