/*
 * Keeps conversation turns in `stream_entries` under increasing numbers and reads them back with
 * text and title joined in. Turns arrive singly through `record_stream_entry` or in bulk through
 * `project_episodic_into_stream`; both use the same insert, which passes over a turn that already
 * has its entry. Pages and lookups by number share one column list and one row reader. The bulk
 * run starts from a mark kept in the app state and raises it after its last batch has committed,
 * so a repeated run adds nothing twice.
 */
#include "core/stream/stream_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>

#include "base/try.h"
#include "core/storage/app_state.h"
#include "core/storage/sqlite_failure.h"
#include "core/storage/statement.h"

namespace tavolen::core::stream {

using storage::Statement;

namespace {

// `read_entry` reads these columns by position, so a change of order here must be made there too.
// The left joins keep entries whose turn text or session row does not exist. The trailing space
// lets callers append their WHERE directly.
constexpr std::string_view kEntryColumns =
    "SELECT s.seq, s.ts, s.kind, s.thread_id, s.turn_index, e.content, i.title "
    "FROM stream_entries s "
    "LEFT JOIN episodic_turns e ON e.conversation_id = s.thread_id AND e.turn_index = s.turn_index "
    "LEFT JOIN session_index i ON i.thread_id = s.thread_id ";

// The WHERE belongs to the conflict target: SQLite needs it to match a unique index that covers
// only rows with a turn index. A repeated turn is then passed over without an error and changes no
// row.
constexpr std::string_view kInsertEntry =
    "INSERT INTO stream_entries (ts, kind, thread_id, turn_index) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT(thread_id, turn_index) WHERE turn_index IS NOT NULL DO NOTHING";

std::expected<StreamEntry, Error> read_entry(const Statement& row) {
  StreamEntry entry;
  entry.seq = TRY(row.integer(0));
  entry.ts = TRY(row.integer(1));
  entry.kind = TRY(row.text(2));
  entry.thread_id = protocol::ThreadId(TRY(row.text(3)));
  entry.turn_index = TRY(row.optional_integer(4));
  entry.content = TRY(row.optional_text(5));
  entry.thread_title = TRY(row.optional_text(6));
  return entry;
}

// A stored mark that is not a signed decimal 64-bit integer (an optional
// sign, then digits only) counts as 0.
std::int64_t parse_mark(const std::optional<std::string>& stored) {
  if (!stored) return 0;
  std::string_view text = *stored;
  // `std::from_chars` takes a minus but no plus, so the plus is removed by hand. Without the
  // second test, "+-7" would then be read as -7.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return 0;
  }
  if (text.empty()) return 0;
  std::int64_t value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both conditions are needed: "7.0" parses as 7 but stops at the dot, while a number too large
  // for 64 bits consumes all its digits and reports a range error.
  return (error == std::errc() && stop == text.data() + text.size()) ? value : 0;
}

// An episodic turn that has no stream entry yet. `id` serves only to raise the mark; `ts` is the
// creation time of the session where one is known, else that of the turn.
struct Candidate {
  std::int64_t id;
  std::int64_t ts;
  std::string role;
  std::string conversation_id;
  std::int64_t turn_index;
};

// The join on `stream_entries` with `s.seq IS NULL` leaves out turns that were recorded directly
// or by an earlier run that stopped halfway. The sort order becomes the order of the new entries,
// so the turns of a session follow each other by turn index whatever their ids are.
std::expected<std::vector<Candidate>, Error> read_candidates(sqlite3* connection,
                                                             std::int64_t mark) {
  auto statement = TRY(Statement::prepare(
      connection,
      "SELECT e.id, COALESCE(i.created_at, e.created_at), e.role, e.conversation_id, "
      "e.turn_index FROM episodic_turns e "
      "LEFT JOIN session_index i ON i.thread_id = e.conversation_id "
      "LEFT JOIN stream_entries s ON s.thread_id = e.conversation_id AND s.turn_index = "
      "e.turn_index "
      "WHERE e.id > ?1 AND s.seq IS NULL AND e.role IN ('user', 'assistant') "
      "ORDER BY COALESCE(i.created_at, e.created_at) ASC, e.turn_index ASC"));
  TRY(statement.bind_all(mark));
  std::vector<Candidate> candidates;
  while (TRY(statement.step())) {
    candidates.push_back(Candidate{TRY(statement.integer(0)), TRY(statement.integer(1)),
                                   TRY(statement.text(2)), TRY(statement.text(3)),
                                   TRY(statement.integer(4))});
  }
  return candidates;
}

// Ends a batch whose insert or commit failed: commits what the batch holds
// when SQLite kept the transaction open, else rolls back what is left of it.
void end_batch_after_failure(sqlite3* connection) {
  if (sqlite3_get_autocommit(connection) != 0) return;  // SQLite rolled it back already
  // A COMMIT can fail and leave the transaction open, for instance when the database is busy.
  // Without the rollback, the next BEGIN on this connection would fail.
  if (!storage::execute(connection, "COMMIT")) (void)storage::execute(connection, "ROLLBACK");
}

// One page of the stream, newest `limit` entries before `before_seq`.
std::expected<StreamPage, Error> read_stream_page(sqlite3* connection,
                                                  std::optional<std::int64_t> before_seq,
                                                  std::uint32_t limit) {
  // An absent `before_seq` is bound as NULL and switches the first condition off. A thread without
  // a session row has a NULL `archived`, which counts as not archived.
  auto statement = TRY(Statement::prepare(
      connection, std::string(kEntryColumns) +
                      "WHERE (?1 IS NULL OR s.seq < ?1) AND COALESCE(i.archived, 0) = 0 "
                      "ORDER BY s.seq DESC LIMIT ?2"));
  // One row more than asked for decides alone whether an older page exists.
  TRY(statement.bind_all(before_seq, static_cast<std::int64_t>(limit) + 1));
  StreamPage page;
  while (TRY(statement.step())) page.entries.push_back(TRY(read_entry(statement)));
  // With entries 1 to 5 and a limit of 2, the query gives 5, 4, 3. Entry 3 is dropped and 4
  // becomes the next `before_seq`, so the next page begins at 3. With a limit of 0 nothing is left
  // to take a number from, hence the inner test.
  if (page.entries.size() > limit) {
    page.entries.resize(limit);
    if (!page.entries.empty()) page.next_before_seq = page.entries.back().seq;
  }
  // This must come after the cut: until here the last element is the oldest one kept.
  std::reverse(page.entries.begin(), page.entries.end());
  return page;
}

}  // namespace

std::expected<StreamEntry, Error> StreamStore::record_stream_entry(
    std::int64_t ts, std::string_view kind, const protocol::ThreadId& thread_id,
    std::int64_t turn_index, std::string_view content) const {
  return db_.with_connection([&](sqlite3* connection) -> std::expected<StreamEntry, Error> {
    TRY(storage::run_statement(connection, kInsertEntry, ts, kind, thread_id, turn_index));
    // The insert may have done nothing, so the entry is looked up by thread and turn instead of
    // being built from the arguments.
    auto statement = TRY(Statement::prepare(
        connection,
        "SELECT seq, ts, kind FROM stream_entries WHERE thread_id = ?1 AND turn_index = ?2"));
    TRY(statement.bind_all(thread_id, turn_index));
    if (!TRY(statement.step())) {
      return std::unexpected(storage::missing_row(connection));
    }
    StreamEntry entry;
    entry.seq = TRY(statement.integer(0));
    entry.ts = TRY(statement.integer(1));
    entry.kind = TRY(statement.text(2));
    entry.thread_id = thread_id;
    entry.turn_index = turn_index;
    // The content is not stored with the entry; it is only handed back. Later reads take the text
    // from `episodic_turns`.
    entry.content = std::string(content);
    return entry;
  });
}

std::expected<StreamPage, Error> StreamStore::select_stream_entry_rows(
    std::optional<std::int64_t> before_seq, std::uint32_t limit) const {
  // A page may carry long turns: it is read beside the lock, so that it
  // holds up no writer (nor waits for one, such as the projection at boot),
  // and within its budget.
  return db_.with_reader([&](sqlite3* connection) -> std::expected<StreamPage, Error> {
    storage::BudgetedRead budget(connection, read_budget_);
    auto page = read_stream_page(connection, before_seq, limit);
    // Only a failed read is turned into the budget error; a page that was completed is returned
    // even if the time ran out at its end.
    if (!page && budget.ran_out()) return std::unexpected(Error::internal(kStreamReadTookTooLong));
    return page;
  });
}

std::expected<std::vector<StreamEntry>, Error> StreamStore::entries_by_seq(
    const std::vector<std::int64_t>& seqs) const {
  return db_.with_connection(
      [&](sqlite3* connection) -> std::expected<std::vector<StreamEntry>, Error> {
        auto statement =
            TRY(Statement::prepare(connection, std::string(kEntryColumns) + "WHERE s.seq = ?1"));
        std::vector<StreamEntry> entries;
        for (const std::int64_t seq : seqs) {
          // One prepared statement serves all numbers. SQLite refuses new bindings on a statement
          // that has been stepped and not reset.
          statement.reset();
          TRY(statement.bind_all(seq));
          // A number without an entry is skipped, so the result can be shorter than the list and
          // positions need not match.
          if (TRY(statement.step())) entries.push_back(TRY(read_entry(statement)));
        }
        return entries;
      });
}

std::expected<std::int64_t, Error> StreamStore::project_episodic_into_stream(
    std::size_t batch_rows) const {
  // A batch size of 0 would never advance `start`, and the loop below would not end.
  batch_rows = std::max<std::size_t>(batch_rows, 1);
  return db_.with_connection([&](sqlite3* connection) -> std::expected<std::int64_t, Error> {
    const std::int64_t mark =
        parse_mark(TRY(storage::select_app_state(connection, kProjectedEpisodicMark)));
    const std::vector<Candidate> candidates = TRY(read_candidates(connection, mark));
    auto insert = TRY(Statement::prepare(connection, kInsertEntry));

    std::int64_t inserted = 0;
    std::int64_t new_mark = mark;
    for (std::size_t start = 0; start < candidates.size(); start += batch_rows) {
      const std::size_t end = std::min(candidates.size(), start + batch_rows);
      // IMMEDIATE takes the write lock at once, so a busy database shows up here, before the batch
      // has inserted anything.
      TRY(storage::execute(connection, "BEGIN IMMEDIATE"));
      for (std::size_t at = start; at < end; ++at) {
        const Candidate& candidate = candidates[at];
        // `read_candidates` lets only these two roles through, so whatever is not "user" is
        // "assistant".
        const std::string_view kind = candidate.role == "user" ? "user_turn" : "assistant_turn";
        insert.reset();
        auto ran =
            insert.bind_all(candidate.ts, kind, candidate.conversation_id, candidate.turn_index);
        if (ran) ran = insert.run();
        if (!ran) {
          // What this batch inserted before the failure stays, as if each
          // row had been committed on its own; the mark stays where it was.
          end_batch_after_failure(connection);
          return std::unexpected(std::move(ran).error());
        }
        // An insert passed over because of a conflict changes no row and adds 0 to the count.
        inserted += storage::changed_rows(connection);
        // Candidates are sorted by time, not id, so the highest id may come anywhere: ids 5, 8, 3
        // give a mark of 8.
        new_mark = std::max(new_mark, candidate.id);
      }
      if (auto committed = storage::execute(connection, "COMMIT"); !committed) {
        end_batch_after_failure(connection);
        return std::unexpected(std::move(committed).error());
      }
    }
    // The mark may only move once every batch is in. Had a run with ids 5, 8, 3 stored 8 and then
    // failed on 3, turn 3 would lie below the mark and never be projected.
    if (new_mark > mark) {
      TRY(storage::upsert_app_state(connection, kProjectedEpisodicMark, std::to_string(new_mark)));
    }
    return inserted;
  });
}

}  // namespace tavolen::core::stream
