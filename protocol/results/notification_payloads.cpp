/*
 * Builds the params of the notifications about agents, the activity stream and MCP elicitations.
 * An agent event is a variant: `std::visit` picks the matching overload of `EventWriter`, which
 * starts from `tagged` and adds the members of that event. The result is then wrapped in an
 * "event" member. Stream entries are wrapped the same way, while elicitations are written flat.
 */
#include "protocol/results/notification_payloads.h"

#include "jsonrpc/record_writer.h"

namespace tavolen::protocol {

namespace {

using jsonrpc::put_optional;
using jsonrpc::Value;

// Gives each agent event its `kind` and `agentId`, the two members a client can read before it
// knows the event type.
Value tagged(const char* kind, const std::string& agent_id) {
  return Value{{"kind", kind}, {"agentId", agent_id}};
}

// Needs an overload for each alternative of AgentEvent, or `std::visit` does not compile. A new
// event therefore needs a new overload with its own kind string.
struct EventWriter {
  Value operator()(const AgentSpawned& e) const {
    Value out = tagged("spawned", e.agent_id);
    put_optional(out, "parent", e.parent);
    out["visibility"] = to_json(e.visibility);
    out["label"] = e.label;
    out["threadId"] = e.thread_id;
    put_optional(out, "spawnedByToolUseId", e.spawned_by_tool_use_id);
    out["createdAt"] = e.created_at;
    return out;
  }
  Value operator()(const AgentStatusChanged& e) const {
    Value out = tagged("statusChanged", e.agent_id);
    out["status"] = to_json(e.status);
    put_optional(out, "detail", e.detail);
    return out;
  }
  Value operator()(const AgentCurrentToolChanged& e) const {
    Value out = tagged("currentToolChanged", e.agent_id);
    // When the agent runs no tool the member is left out, so its absence is the message.
    put_optional(out, "tool", e.tool);
    return out;
  }
  Value operator()(const AgentAwaiting& e) const {
    Value out = tagged("awaiting", e.agent_id);
    // Set to an array before the loop, so an agent that waits for nobody still gets a list.
    out["waitingFor"] = Value::array();
    for (const auto& id : e.waiting_for) out["waitingFor"].push_back(id);
    return out;
  }
  Value operator()(const AgentRetired& e) const { return tagged("retired", e.agent_id); }
  Value operator()(const AgentToolStarted& e) const {
    Value out = tagged("toolStarted", e.agent_id);
    out["toolUseId"] = e.tool_use_id;
    out["name"] = e.name;
    out["input"] = e.input;
    return out;
  }
  Value operator()(const AgentToolFinished& e) const {
    Value out = tagged("toolFinished", e.agent_id);
    out["toolUseId"] = e.tool_use_id;
    out["name"] = e.name;
    out["content"] = e.content;
    out["isError"] = e.is_error;
    return out;
  }
  Value operator()(const AgentMessagePosted& e) const {
    Value out = tagged("messagePosted", e.agent_id);
    out["to"] = e.to;
    out["body"] = e.body;
    out["messageId"] = e.message_id;
    return out;
  }
};

}  // namespace

Value to_json(const AgentEvent& event) { return std::visit(EventWriter{}, event); }

// A retired agent "a1" is sent as {"event":{"agentId":"a1","kind":"retired"}}.
Value to_json(const AgentEventParams& params) { return Value{{"event", to_json(params.event)}}; }

Value to_json(const StreamEntryParams& params) { return Value{{"entry", to_json(params.entry)}}; }

Value to_json(const ElicitationRequestedParams& params) {
  return Value{{"id", params.id},
               {"message", params.message},
               {"schema", params.schema},
               {"server", params.server}};
}

}  // namespace tavolen::protocol
