#pragma once

#include <vector>

#include "jsonrpc/record_reader.h"

namespace tavolen::protocol {

// The result of "approvals/list": the queue's items as the wire shows them,
// newest first.
struct ApprovalsListResult {
  std::vector<jsonrpc::Value> items;
};

// The result of "approvals/respond" as the proposal handler answers it: the
// approved payload (null when the item was not approved), and whether the
// item had been decided before.
struct ApprovalsRespondResult {
  jsonrpc::Value applied;
  bool already_responded = false;  // written only when true
};

jsonrpc::Value to_json(const ApprovalsListResult& result);
jsonrpc::Value to_json(const ApprovalsRespondResult& result);

}  // namespace tavolen::protocol
