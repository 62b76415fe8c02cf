/*
 * Keeps remembered approvals in the approval_rules table and answers questions about them by exact
 * kind and value. Each method runs one statement through the shared database handle and passes its
 * errors on. Nothing is cached here, so a rule added through one handle is seen by the next query.
 */
#include "core/approval_queue/approval_rules.h"

#include "base/try.h"
#include "core/storage/text_column.h"

namespace tavolen::core::approval_queue {

using storage::Statement;

std::expected<void, Error> ApprovalRules::add_approval_rule(std::string_view kind,
                                                            std::string_view value,
                                                            std::int64_t created_at) const {
  return db_.with_connection([&](sqlite3* connection) {
    // A pair that is already stored counts as success, so callers need not look first.
    return storage::run_statement(
        connection,
        "INSERT OR IGNORE INTO approval_rules (kind, value, created_at) VALUES (?1, ?2, ?3)", kind,
        value, created_at);
  });
}

std::expected<std::vector<std::string>, Error> ApprovalRules::list_approval_rules(
    std::string_view kind) const {
  return db_.with_connection(
      [&](sqlite3* connection) -> std::expected<std::vector<std::string>, Error> {
        // Rules with equal times come back in no fixed order.
        auto query = TRY(Statement::prepare(
            connection, "SELECT value FROM approval_rules WHERE kind = ?1 ORDER BY created_at"));
        TRY(query.bind_all(kind));
        return collect_approval_rule_values(query);
      });
}

std::expected<bool, Error> ApprovalRules::approval_rule_exists(std::string_view kind,
                                                               std::string_view value) const {
  return db_.with_connection([&](sqlite3* connection) -> std::expected<bool, Error> {
    auto query = TRY(Statement::prepare(
        connection, "SELECT COUNT(*) FROM approval_rules WHERE kind = ?1 AND value = ?2"));
    TRY(query.bind_all(kind, value));
    // A COUNT query gives a row even when nothing matches, so the answer normally comes from the
    // comparison below.
    if (!TRY(query.step())) return false;
    return TRY(query.integer(0)) > 0;
  });
}

std::expected<std::vector<std::string>, Error> collect_approval_rule_values(Statement& query) {
  std::vector<std::string> values;
  // Only a starting size; longer listings grow as usual.
  values.reserve(4);
  while (TRY(query.step())) values.push_back(TRY(storage::utf8_text(query, 0)));
  return values;
}

}  // namespace tavolen::core::approval_queue
