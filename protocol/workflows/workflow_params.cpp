/*
 * Reads the slug from the params of a workflow run and writes the run's result back as a JSON
 * object.
 */
#include "protocol/workflows/workflow_params.h"

namespace tavolen::protocol {

bool from_json(const jsonrpc::Value& value, WorkflowsRunParams& out, jsonrpc::Path path) {
  jsonrpc::LenientMapper o(value, path);
  return o.map("slug", out.slug);
}

jsonrpc::Value to_json(const WorkflowsRunResult& result) {
  return jsonrpc::Value{{"started", result.started}, {"slug", result.slug}};
}

}  // namespace tavolen::protocol
