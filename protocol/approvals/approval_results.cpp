#include "protocol/approvals/approval_results.h"

namespace tavolen::protocol {

jsonrpc::Value to_json(const ApprovalsListResult& result) {
  jsonrpc::Value items = jsonrpc::Value::array();
  for (const auto& item : result.items) items.push_back(item);
  return jsonrpc::Value{{"items", std::move(items)}};
}

jsonrpc::Value to_json(const ApprovalsRespondResult& result) {
  jsonrpc::Value written{{"applied", result.applied}};
  if (result.already_responded) written["alreadyResponded"] = true;
  return written;
}

}  // namespace tavolen::protocol
