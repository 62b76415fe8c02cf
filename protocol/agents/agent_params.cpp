/*
 * Reads the params of the agent methods from JSON into their structs, one from_json for each
 * struct. Each builds an ObjectMapper, tests it, maps the members and ends with done(), all joined
 * by && so that the first failure stops the read and returns false. On false, members mapped
 * before the failure may already be set in the output.
 */
#include "protocol/agents/agent_params.h"

namespace tavolen::protocol {

bool from_json(const jsonrpc::Value& value, AgentSpawnParams& out, jsonrpc::Path path) {
  // The order of the map calls is also the order of the array form: tokenCap is mapped sixth, so
  // ["t","L","hidden",null,null,5] sets a cap of 5. Moving a call changes what positional callers
  // send.
  jsonrpc::ObjectMapper o(value, path, "AgentSpawnParams");
  return o && o.map("task", out.task) && o.map_optional("label", out.label) &&
         o.map_optional("visibility", out.visibility) && o.map_optional("model", out.model) &&
         o.map_optional("think", out.think) && o.map_optional("tokenCap", out.token_cap) &&
         o.map_optional("scope", out.scope) && o.map_optional("flavor", out.flavor) && o.done();
}

bool from_json(const jsonrpc::Value& value, AgentCancelParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "AgentCancelParams");
  // An absent thisOnly keeps the struct's false, but an explicit null is an error, unlike a member
  // read by map_optional.
  return o && o.map("agentId", out.agent_id) && o.map_default("thisOnly", out.this_only) &&
         o.done();
}

bool from_json(const jsonrpc::Value& value, AgentRedirectParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "AgentRedirectParams");
  return o && o.map("agentId", out.agent_id) && o.map("task", out.task) && o.done();
}

bool from_json(const jsonrpc::Value& value, AgentResultParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "AgentResultParams");
  return o && o.map("agentId", out.agent_id) && o.done();
}

bool from_json(const jsonrpc::Value& value, AgentMessageParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "AgentMessageParams");
  return o && o.map("from", out.from) && o.map("to", out.to) && o.map("body", out.body) && o.done();
}

bool from_json(const jsonrpc::Value& value, AgentListParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "AgentListParams");
  return o && o.map_optional("root", out.root) && o.map_default("visibleOnly", out.visible_only) &&
         o.done();
}

}  // namespace tavolen::protocol
