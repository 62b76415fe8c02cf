#pragma once

#include <optional>
#include <string>

#include "jsonrpc/lenient_mapper.h"
#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// Params of "mcpElicitation/respond", read by the lenient rules: the
// elicitation's id and the user's action ("accept", "decline", "cancel"),
// with the content filled in when accepting.
struct McpElicitationRespondParams {
  static constexpr jsonrpc::ParamsRule kParamsRule = jsonrpc::ParamsRule::kAbsentReadsAsEmpty;
  std::string id;
  std::string action;
  std::optional<jsonrpc::Value> content;
  friend bool operator==(const McpElicitationRespondParams&,
                         const McpElicitationRespondParams&) = default;
};

// The result of "mcpElicitation/respond": whether a server still waited for
// the answer.
struct McpElicitationRespondResult {
  bool delivered = false;
};

bool from_json(const jsonrpc::Value& value, McpElicitationRespondParams& out, jsonrpc::Path path);
jsonrpc::Value to_json(const McpElicitationRespondResult& result);

}  // namespace tavolen::protocol
