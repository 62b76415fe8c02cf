#pragma once

#include <string>

#include "jsonrpc/lenient_mapper.h"
#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// Params of "workflows/run", read by the lenient rules: the slug of the
// workflow to start.
struct WorkflowsRunParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::string slug;
  friend bool operator==(const WorkflowsRunParams&, const WorkflowsRunParams&) = default;
};

// The result of "workflows/run": the run has started in the background.
struct WorkflowsRunResult {
  bool started = true;
  std::string slug;
};

bool from_json(const jsonrpc::Value& value, WorkflowsRunParams& out, jsonrpc::Path path);
jsonrpc::Value to_json(const WorkflowsRunResult& result);

}  // namespace tavolen::protocol
