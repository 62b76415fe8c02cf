/*
 * Reads the task params from JSON, where the number given to each ObjectMapper equals the members
 * mapped after it.
 */
#include "protocol/task_params.h"

namespace tavolen::protocol {

bool from_json(const Value& value, TasksGetParams& out, Path path) {
  ObjectMapper o(value, path, "TasksGetParams", 1);
  return o && o.map("agentId", out.agent_id) && o.done();
}

// A member added here needs its own map call and a count of 4.
bool from_json(const Value& value, TasksListParams& out, Path path) {
  ObjectMapper o(value, path, "TasksListParams", 3);
  return o && o.map_optional("root", out.root) && o.map_optional("limit", out.limit) &&
         o.map_optional("offset", out.offset) && o.done();
}

}  // namespace tavolen::protocol
