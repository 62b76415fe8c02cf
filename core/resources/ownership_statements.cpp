/*
 * Runs the SQL over `resource_ownership`, the stored form of who owns which resource. Each
 * function takes the connection from the database handle and returns failures as errors. The
 * table's rowid serves as the age of a row: replacing a row renews it, changing the owner does
 * not, and pruning keeps the highest ones.
 */
#include "core/resources/ownership_statements.h"

#include "base/try.h"
#include "base/utf8.h"
#include "core/storage/query_rows.h"
#include "core/storage/sqlite_failure.h"
#include "core/storage/statement.h"

namespace tavolen::core::resources {

using storage::query_rows;
using storage::run_statement;
using storage::Statement;

namespace {

// SQLite does not check the encoding of stored text, so it is checked here before the text is used
// in ids.
std::expected<std::string, Error> utf8_text(const Statement& row, int column) {
  std::string text = TRY(row.text(column));
  if (!base::is_valid_utf8(text)) {
    return std::unexpected(storage::stored_value_mismatch(
        "resource_ownership column " + std::to_string(column) + " is not valid UTF-8"));
  }
  return text;
}

// The column numbers follow the SELECT list at the end of the file; the two must change together.
std::expected<OwnershipRow, Error> read_row(const Statement& row) {
  OwnershipRow read{TRY(utf8_text(row, 0)), std::nullopt};
  const std::string kind = TRY(utf8_text(row, 1));
  std::string owner = TRY(utf8_text(row, 2));
  std::string creator = TRY(utf8_text(row, 3));
  std::string group = TRY(utf8_text(row, 4));
  // A row of unknown kind is still returned, with its id but no details, so it does not fail the
  // read of the others. Its texts must be valid UTF-8 all the same.
  if (const auto known = kind_from_text(kind)) {
    // The entry takes the creator first, while the columns have the owner first. Both have the
    // same type, so a swap would compile unnoticed.
    read.details = ResourceEntry{protocol::AgentId(std::move(creator)),
                                 protocol::AgentId(std::move(owner)), std::move(group), *known};
  }
  return read;
}

}  // namespace

// REPLACE deletes the old row and inserts a new one, which is what gives it a new rowid.
std::expected<void, Error> upsert_resource_ownership_row(const storage::Db& db,
                                                         const ResourceId& id,
                                                         const ResourceEntry& entry) {
  return db.with_connection([&](sqlite3* connection) {
    return run_statement(connection,
                         "INSERT OR REPLACE INTO resource_ownership\n"
                         "  (resource_id, kind, owner_id, created_by, group_id)\n"
                         "  VALUES (?1, ?2, ?3, ?4, ?5)",
                         id.str(), to_text(entry.kind), entry.owner.str(), entry.created_by.str(),
                         entry.group);
  });
}

// An id without a row changes nothing and is no error.
std::expected<void, Error> update_resource_owner(const storage::Db& db, const ResourceId& id,
                                                 const protocol::AgentId& owner) {
  return db.with_connection([&](sqlite3* connection) {
    return run_statement(connection,
                         "UPDATE resource_ownership SET owner_id = ?2 WHERE resource_id = ?1",
                         id.str(), owner.str());
  });
}

std::expected<void, Error> delete_resource_ownership_row(const storage::Db& db,
                                                         const std::vector<std::string>& ids) {
  return db.with_connection([&](sqlite3* connection) {
    return storage::run_statement_for_each(
        connection, "DELETE FROM resource_ownership WHERE resource_id = ?1", ids);
  });
}

// With rowids 1, 2, 5, 9 and `keep` 3, the row with rowid 1 goes. A `keep` of 0 empties the table.
std::expected<void, Error> prune_resource_ownership_rows(const storage::Db& db, std::int64_t keep) {
  return db.with_connection([&](sqlite3* connection) {
    return run_statement(connection,
                         "DELETE FROM resource_ownership\n"
                         "  WHERE resource_id NOT IN (\n"
                         "    SELECT resource_id FROM resource_ownership\n"
                         "    ORDER BY rowid DESC\n"
                         "    LIMIT ?1\n"
                         "  )",
                         keep);
  });
}

std::expected<std::vector<OwnershipRow>, Error> select_resource_ownership_rows(
    const storage::Db& db) {
  return db.with_connection(
      [](sqlite3* connection) -> std::expected<std::vector<OwnershipRow>, Error> {
        return query_rows<OwnershipRow>(connection,
                                        "SELECT resource_id, kind, owner_id, created_by, group_id\n"
                                        "  FROM resource_ownership ORDER BY resource_id ASC",
                                        read_row);
      });
}

}  // namespace tavolen::core::resources
