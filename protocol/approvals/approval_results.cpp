/*
 * Writes approval items and the replies to listing and responding as JSON. An undecided item keeps
 * its decision members as null, whereas alreadyResponded is left out unless true.
 */
#include "protocol/approvals/approval_results.h"

#include "jsonrpc/record_writer.h"

namespace tavolen::protocol {

jsonrpc::Value to_json(const ApprovalItem& item) {
  return jsonrpc::Value{{"id", item.id},
                        {"kind", item.kind},
                        {"payload", item.payload},
                        {"evidence", item.evidence},
                        {"created_at", item.created_at},
                        {"status", item.status},
                        {"decision", jsonrpc::or_null(item.decision)},
                        {"decision_at", jsonrpc::or_null(item.decision_at)}};
}

jsonrpc::Value to_json(const ApprovalsListResult& result) {
  // Starting from an explicit array makes an empty queue come out as [] and not as null.
  jsonrpc::Value items = jsonrpc::Value::array();
  for (const auto& item : result.items) items.push_back(item);
  return jsonrpc::Value{{"items", std::move(items)}};
}

jsonrpc::Value to_json(const ApprovalsRespondResult& result) {
  // The applied payload is written even when null, so a reply for an unapproved item is
  // {"applied":null}.
  jsonrpc::Value written{{"applied", result.applied}};
  if (result.already_responded) written["alreadyResponded"] = true;
  return written;
}

}  // namespace tavolen::protocol
