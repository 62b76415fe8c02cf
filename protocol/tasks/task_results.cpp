/*
 * Builds the JSON for a task lookup from its nested records, adding a member after the fixed ones
 * just when it has something to say.
 */
#include "protocol/tasks/task_results.h"

#include "jsonrpc/record_writer.h"

namespace tavolen::protocol {

using jsonrpc::put_optional;
using jsonrpc::Value;

Value to_json(const TaskCard& card) {
  Value out{{"taskTitle", card.task_title}};
  // An empty goals list and no goals look the same on the wire.
  if (!card.goals.empty()) out["goals"] = Value(card.goals);
  put_optional(out, "reviewArtifact", card.review_artifact);
  return out;
}

Value to_json(const TaskArtifact& artifact) {
  Value out{{"fileName", artifact.file_name}};
  put_optional(out, "content", artifact.content);
  return out;
}

Value to_json(const TasksGetResponse& response) {
  Value out{{"agentId", response.agent_id}, {"taskKey", response.task_key}};
  // Card and artifact are tested separately, so either can appear without the other.
  if (response.card) out["card"] = to_json(*response.card);
  if (response.artifact) out["artifact"] = to_json(*response.artifact);
  return out;
}

}  // namespace tavolen::protocol
