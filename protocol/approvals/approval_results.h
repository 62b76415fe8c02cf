#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

// One item of the approval queue.
struct ApprovalItem {
  std::int64_t id = 0;
  std::string kind;
  jsonrpc::Value payload;   // null when the stored payload is not JSON
  jsonrpc::Value evidence;  // null when there is none
  std::int64_t created_at = 0;
  std::string status;
  std::optional<std::string> decision;      // written as null when absent
  std::optional<std::int64_t> decision_at;  // written as null when absent
};

jsonrpc::Value to_json(const ApprovalItem& item);
jsonrpc::Value to_json(const ApprovalsListResult& result);
jsonrpc::Value to_json(const ApprovalsRespondResult& result);

}  // namespace tavolen::protocol
