/*
 * Turns approval queue rows into items, and items into JSON for answers. The collector steps the
 * query and hands each row to the row reader; TRY returns early on a failure, so a caller gets the
 * complete list or an error, not a partial list.
 */
#include "core/approval_queue/approval_item.h"

#include "base/try.h"
#include "core/storage/text_column.h"

namespace tavolen::core::approval_queue {

std::expected<ApprovalItem, Error> ApprovalItem::from_row(const storage::Statement& row) {
  ApprovalItem item;
  item.id = TRY(row.integer(0));
  item.kind = TRY(storage::utf8_text(row, 1));
  item.payload = storage::stored_json_or_null(TRY(storage::utf8_text(row, 2)));
  const auto evidence = TRY(storage::optional_utf8_text(row, 3));
  // SQL NULL and evidence that does not parse both become JSON null, so they look alike
  // afterwards.
  item.evidence = evidence ? storage::stored_json_or_null(*evidence) : nlohmann::json(nullptr);
  item.created_at = TRY(row.integer(4));
  item.status = TRY(storage::utf8_text(row, 5));
  item.decision = TRY(storage::optional_utf8_text(row, 6));
  item.decision_at = TRY(row.optional_integer(7));
  return item;
}

nlohmann::ordered_json to_json(const ApprovalItem& item) {
  nlohmann::ordered_json out;
  out["id"] = item.id;
  out["kind"] = item.kind;
  out["payload"] = item.payload;
  out["evidence"] = item.evidence;
  out["created_at"] = item.created_at;
  out["status"] = item.status;
  // nullptr converts to JSON null here, which keeps the key present for an undecided item.
  out["decision"] = item.decision ? nlohmann::ordered_json(*item.decision) : nullptr;
  out["decision_at"] = item.decision_at ? nlohmann::ordered_json(*item.decision_at) : nullptr;
  return out;
}

std::expected<std::vector<ApprovalItem>, Error> collect_approval_queue_rows(
    storage::Statement& query) {
  std::vector<ApprovalItem> items;
  items.reserve(4);
  while (TRY(query.step())) items.push_back(TRY(ApprovalItem::from_row(query)));
  return items;
}

}  // namespace tavolen::core::approval_queue
