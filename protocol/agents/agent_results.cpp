/*
 * Writes the results of the agent methods as JSON objects. Each to_json first builds the members
 * that are present in every reply, then adds the optional ones through put_optional, which leaves
 * out those without a value. Status and visibility go through their own to_json, so the wire
 * carries names such as "done".
 */
#include "protocol/agents/agent_results.h"

#include "jsonrpc/record_writer.h"

namespace tavolen::protocol {

using jsonrpc::put_optional;
using jsonrpc::Value;

Value to_json(const AgentSpawnResponse& response) {
  // The order here is not the order on the wire: threadId is listed before status but written
  // after it.
  Value out{{"agentId", response.agent_id},
            {"threadId", response.thread_id},
            {"status", to_json(response.status)}};
  put_optional(out, "summary", response.summary);
  return out;
}

Value to_json(const AgentCancelResponse& response) {
  return Value{{"canceled", response.canceled}};
}

Value to_json(const AgentResultResponse& response) {
  Value out{{"agentId", response.agent_id},
            {"status", to_json(response.status)},
            {"summary", response.summary}};
  put_optional(out, "detail", response.detail);
  return out;
}

Value to_json(const AgentInfo& info) {
  Value out{{"agentId", info.agent_id},       {"visibility", to_json(info.visibility)},
            {"status", to_json(info.status)}, {"label", info.label},
            {"threadId", info.thread_id},     {"ownedResourceCount", info.owned_resource_count},
            {"createdAt", info.created_at}};
  put_optional(out, "parent", info.parent);
  put_optional(out, "currentTool", info.current_tool);
  return out;
}

Value to_json(const AgentListResponse& response) {
  // The list member is written even when there are no agents, giving {"agents":[]}; only the total
  // may be missing.
  Value out{{"agents", jsonrpc::list_of(response.agents)}};
  put_optional(out, "total", response.total);
  return out;
}

}  // namespace tavolen::protocol
