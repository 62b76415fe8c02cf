/*
 * Reads the task params from JSON through ObjectMapper, stopping at the first step that fails.
 */
#include "protocol/tasks/task_params.h"

namespace tavolen::protocol {

// `agentId` is required, so map is used where the list params below use map_optional.
bool from_json(const jsonrpc::Value& value, TasksGetParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "TasksGetParams");
  return o && o.map("agentId", out.agent_id) && o.done();
}

bool from_json(const jsonrpc::Value& value, TasksListParams& out, jsonrpc::Path path) {
  jsonrpc::ObjectMapper o(value, path, "TasksListParams");
  return o && o.map_optional("root", out.root) && o.map_optional("limit", out.limit) &&
         o.map_optional("offset", out.offset) && o.done();
}

}  // namespace tavolen::protocol
