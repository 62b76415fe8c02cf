/*
 * Stores approval items as SQLite rows and takes a pending item to its decision. Submitting
 * inserts a row and then sends its id to subscribers; answering reads the item, turns the choice
 * into a plan of column values and applies it with an update that matches only a pending row.
 * Database errors travel up through TRY, so a failed step ends the call before the later ones run.
 */
#include "core/approval_queue/approval_queue.h"

#include <utility>

#include "base/try.h"
#include "core/approval_queue/approval_fingerprint.h"
#include "core/storage/statement.h"
#include "jsonrpc/json_writer.h"

namespace tavolen::core::approval_queue {

using storage::Statement;

namespace {

// Both get and list build on this text, so their rows carry the same columns in the same order.
// The trailing space is needed because each caller appends its FROM clause directly.
constexpr std::string_view kSelectItem =
    "SELECT id, kind, payload_json, evidence_json, created_at, status, decision, decision_at ";

runtime::BroadcastSender<std::int64_t> announcement_channel() {
  // The channel starts without receivers: subscribers come and go.
  auto [sender, unused] =
      runtime::broadcast<std::int64_t>(runtime::Executor(), ApprovalQueue::kAnnouncementCapacity);
  // A structured binding is not moved implicitly on return, so the move is spelled out.
  return std::move(sender);
}

// What a decision writes and answers, before it is applied.
struct DecisionPlan {
  const char* status;
  const char* decision;
  std::optional<nlohmann::json> new_payload;
  bool tombstone = false;
};

// Takes the decision as an rvalue so that an edited payload is moved into the plan instead of
// copied.
DecisionPlan plan_of(QueueDecision&& chosen) {
  return std::visit(
      [](auto&& d) -> DecisionPlan {
        using D = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<D, decision::Approve>) {
          return {"approved", "approve", std::nullopt};
        } else if constexpr (std::is_same_v<D, decision::EditThenApprove>) {
          return {"approved", "edit_then_approve", std::move(d.payload)};
        } else if constexpr (std::is_same_v<D, decision::Decline>) {
          return {"declined", "decline", std::nullopt};
        } else {
          // This branch takes whatever the tests above did not match, today only DeclineForever. A
          // new alternative without its own branch would land here and leave a tombstone.
          return {"declined", "decline_forever", std::nullopt, true};
        }
      },
      std::move(chosen));
}

}  // namespace

ApprovalQueue::ApprovalQueue(storage::Db db)
    : db_(std::move(db)), announcements_(announcement_channel()) {}

std::expected<std::int64_t, Error> ApprovalQueue::submit_tool_call(const nlohmann::json& payload,
                                                                   std::int64_t created_at) const {
  const std::string payload_json = jsonrpc::write_json(payload);
  const std::int64_t id =
      TRY(db_.with_connection([&](sqlite3* connection) -> std::expected<std::int64_t, Error> {
        // The evidence column gets the JSON text null, not an SQL NULL.
        TRY(storage::run_statement(
            connection,
            "INSERT INTO approval_queue(kind, payload_json, evidence_json, created_at, status) "
            "VALUES (?1, ?2, ?3, ?4, 'pending')",
            "tool_call", payload_json, "null", created_at));
        // Read in the same callback as the insert, before another caller can use the connection
        // and change the last row id.
        return storage::last_insert_row_id(connection);
      }));
  // Sent only after the insert has succeeded, so a listener that loads the id can find its row.
  announce(id);
  return id;
}

std::expected<std::optional<ApprovalItem>, Error> ApprovalQueue::get(std::int64_t id) const {
  return db_.with_connection(
      [&](sqlite3* connection) -> std::expected<std::optional<ApprovalItem>, Error> {
        auto query = TRY(Statement::prepare(
            connection, std::string(kSelectItem) + "FROM approval_queue WHERE id=?1"));
        TRY(query.bind_all(id));
        // No row is a successful answer without an item, not an error.
        if (!TRY(query.step())) return std::nullopt;
        return TRY(ApprovalItem::from_row(query));
      });
}

std::expected<std::vector<ApprovalItem>, Error> ApprovalQueue::list(
    std::optional<std::string_view> status) const {
  return db_.with_connection(
      [&](sqlite3* connection) -> std::expected<std::vector<ApprovalItem>, Error> {
        if (!status) {
          auto query = TRY(Statement::prepare(
              connection,
              std::string(kSelectItem) + "FROM approval_queue ORDER BY created_at DESC"));
          return collect_approval_queue_rows(query);
        }
        auto query = TRY(Statement::prepare(
            connection, std::string(kSelectItem) +
                            "FROM approval_queue WHERE status=?1 ORDER BY created_at DESC"));
        // The status is matched as given: an unknown one gives an empty list.
        TRY(query.bind_all(*status));
        return collect_approval_queue_rows(query);
      });
}

std::expected<RespondOutcome, Error> ApprovalQueue::respond(std::int64_t id, QueueDecision chosen,
                                                            std::int64_t decided_at) const {
  const auto item = TRY(get(id));
  if (!item) return std::unexpected(Error::not_found("approval " + std::to_string(id)));
  if (item->status != "pending") return outcome::AlreadyDecided{item->decision.value_or("")};

  DecisionPlan plan = plan_of(std::move(chosen));
  const bool recorded =
      TRY(db_.with_connection([&](sqlite3* connection) -> std::expected<bool, Error> {
        // "status='pending'" makes exactly one of two concurrent answers win:
        // both may have read the item as pending above.
        if (plan.new_payload) {
          TRY(storage::run_statement(
              connection,
              "UPDATE approval_queue SET payload_json=?1, status=?2, decision=?3, decision_at=?4 "
              "WHERE id=?5 AND status='pending'",
              jsonrpc::write_json(*plan.new_payload), plan.status, plan.decision, decided_at, id));
        } else {
          TRY(storage::run_statement(connection,
                                     "UPDATE approval_queue SET status=?1, decision=?2, "
                                     "decision_at=?3 WHERE id=?4 AND status='pending'",
                                     plan.status, plan.decision, decided_at, id));
        }
        // The count must be read before the tombstone insert, which would replace it. Zero means
        // that another answer came first or the row is gone; returning here keeps the losing
        // answer from leaving a tombstone.
        if (storage::changed_rows(connection) != 1) return false;
        if (plan.tombstone) {
          TRY(storage::run_statement(connection,
                                     "INSERT OR IGNORE INTO approval_tombstones(kind, fingerprint, "
                                     "created_at) VALUES (?1, ?2, ?3)",
                                     item->kind, approval_fingerprint(item->payload), decided_at));
        }
        return true;
      }));

  if (!recorded) {
    // The first read is stale by now, so the item is read again to name the winner, for example
    // "approve" when a decline lost the race. A vanished row or a null decision gives an empty
    // text.
    const auto now = TRY(get(id));
    return outcome::AlreadyDecided{now && now->decision ? *now->decision : std::string()};
  }
  // Tested before the status because an edit is also "approved", and its answer must carry the new
  // payload, not the one read before the update.
  if (plan.new_payload) return outcome::Approved{std::move(*plan.new_payload)};
  // The view compares characters; two plain char pointers would compare addresses.
  if (std::string_view(plan.status) == "approved") return outcome::Approved{item->payload};
  return outcome::Declined{};
}

}  // namespace tavolen::core::approval_queue
