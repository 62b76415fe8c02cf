#pragma once

#include <cstdint>
#include <string>

#include "jsonrpc/lenient_mapper.h"
#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// Params of "eval/captureDraft": the thread and which of its answers to
// draft an evaluation case from. Each member is taken in either spelling,
// the camel-case one first: "threadId" when it is a string, else
// "thread_id" ("missing `thread_id`" when neither is); "responseIndex" when
// present, else "response_index", which must be a non-negative integer
// ("missing `responseIndex`" otherwise).
struct EvalCaptureDraftParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::string thread_id;
  std::uint64_t response_index = 0;
  friend bool operator==(const EvalCaptureDraftParams&, const EvalCaptureDraftParams&) = default;
};

bool from_json(const jsonrpc::Value& value, EvalCaptureDraftParams& out, jsonrpc::Path path);

}  // namespace tavolen::protocol
