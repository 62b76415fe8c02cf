#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/storage/statement.h"

namespace tavolen::core::approval_queue {

// One row of `approval_queue`: a decision that waits for the user, or was
// taken, outside a live chat.
struct ApprovalItem {
  std::int64_t id = 0;
  std::string kind;                         // what is to be approved; the queue files "tool_call"
  nlohmann::json payload;                   // what is to be approved
  nlohmann::json evidence;                  // supporting material; null for tool calls
  std::int64_t created_at = 0;              // milliseconds since the Unix epoch
  std::string status;                       // "pending", "approved" or "declined"
  std::optional<std::string> decision;      // absent while pending
  std::optional<std::int64_t> decision_at;  // absent while pending

  // Reads the columns id, kind, payload_json, evidence_json, created_at,
  // status, decision, decision_at by position. Stored JSON that does not
  // parse reads as null; a column of the wrong type fails the row.
  static std::expected<ApprovalItem, Error> from_row(const storage::Statement& row);

  friend bool operator==(const ApprovalItem&, const ApprovalItem&) = default;
};

// {"id", "kind", "payload", "evidence", "created_at", "status", "decision",
// "decision_at"} in this order; decision and decision_at are null while pending.
nlohmann::ordered_json to_json(const ApprovalItem& item);

// Every row of a listing query, in the query's order; the first row that
// fails ends the read with its error.
std::expected<std::vector<ApprovalItem>, Error> collect_approval_queue_rows(
    storage::Statement& query);

}  // namespace tavolen::core::approval_queue
