/*
 * Keeps the index of conversation threads in the session_index table, with each operation running
 * its SQL inside Db::with_connection. Reads prepare a statement, bind it and step through it, and
 * whole rows are built by read_row; most writes are a single run_statement call. touch_all is the
 * exception, wrapping many updates in a transaction of its own. TRY hands an error to the nearest
 * enclosing function or lambda, which decides where a failure ends up. Archived threads stay in
 * the table: the two listing queries filter them out, while get still returns them.
 */
#include "core/storage/session_index.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "base/try.h"
#include "core/storage/statement.h"

namespace tavolen::core::storage {

namespace {

constexpr std::uint32_t kDefaultPageSize = 50;
constexpr std::uint32_t kMaxPageSize = 200;

// The trailing space lets callers append "FROM ..." directly. A column added or moved here needs
// the same change in the indexes that read_row uses.
constexpr std::string_view kSelectRow =
    "SELECT thread_id, path, created_at, updated_at, title, source, fork_of ";

// Reads columns 0..6 in the order of `kSelectRow`.
std::expected<SessionIndexRow, Error> read_row(const Statement& statement) {
  SessionIndexRow row;
  row.thread_id = protocol::ThreadId(TRY(statement.text(0)));
  row.path = TRY(statement.text(1));
  row.created_at = TRY(statement.integer(2));
  row.updated_at = TRY(statement.integer(3));
  row.title = TRY(statement.optional_text(4));
  row.source = TRY(statement.text(5));
  if (auto fork_of = TRY(statement.optional_text(6))) row.fork_of = protocol::ThreadId(*fork_of);
  return row;
}

// A cursor is the decimal offset of the page. Anything that is not an
// unsigned 32-bit number (an optional "+" then digits) starts at the top.
std::uint32_t parse_offset(std::optional<std::string_view> cursor) {
  if (!cursor) return 0;
  std::string_view digits = *cursor;
  // std::from_chars does not accept a plus sign, so one is removed here. A second one, as in
  // "++5", fails the digit test below.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // The empty test has to come first, since front() on an empty view is undefined; a lone "+" is
  // empty by now.
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return 0;
  std::uint32_t offset = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), offset);
  // "4294967296" does not fit and sets error, while "2x" parses as 2 but leaves end at the x. Both
  // give offset 0.
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return offset;
}

// The default is applied before clamping: no limit gives 50, 0 gives 1 and 1000 gives 200.
std::uint32_t clamp_limit(std::optional<std::uint32_t> limit) {
  return std::clamp(limit.value_or(kDefaultPageSize), std::uint32_t{1}, kMaxPageSize);
}

}  // namespace

// An absent row is a success that holds nullopt; the error side is kept for storage failures.
std::expected<std::optional<SessionIndexRow>, Error> SessionIndex::get(
    const protocol::ThreadId& thread_id) const {
  return db_.with_connection(
      [&](sqlite3* connection) -> std::expected<std::optional<SessionIndexRow>, Error> {
        auto statement = TRY(Statement::prepare(
            connection, std::string(kSelectRow) + "FROM session_index WHERE thread_id = ?1"));
        TRY(statement.bind_all(thread_id));
        if (!TRY(statement.step())) return std::nullopt;
        return TRY(read_row(statement));
      });
}

std::expected<bool, Error> SessionIndex::is_archived(const protocol::ThreadId& thread_id) const {
  return db_.with_connection([&](sqlite3* connection) -> std::expected<bool, Error> {
    auto statement = TRY(
        Statement::prepare(connection, "SELECT archived FROM session_index WHERE thread_id = ?1"));
    TRY(statement.bind_all(thread_id));
    // A thread with no row counts as not archived, so false does not prove that the thread exists.
    if (!TRY(statement.step())) return false;
    return TRY(statement.integer(0)) != 0;
  });
}

std::expected<SessionPage, Error> SessionIndex::list(std::optional<std::string_view> cursor,
                                                     std::optional<std::uint32_t> limit) const {
  const std::uint32_t offset = parse_offset(cursor);
  const std::uint32_t page_size = clamp_limit(limit);
  return db_.with_connection([&](sqlite3* connection) -> std::expected<SessionPage, Error> {
    // The second sort key settles equal update times. Without it, tied rows could change places
    // between two calls, and offset paging could repeat or skip them.
    auto statement = TRY(Statement::prepare(
        connection, std::string(kSelectRow) + "FROM session_index "
                                              "WHERE archived = 0 "
                                              "ORDER BY updated_at DESC, thread_id DESC "
                                              "LIMIT ?1 OFFSET ?2"));
    // One row beyond the page tells whether another page follows.
    TRY(statement.bind_all(std::int64_t{page_size} + 1, std::int64_t{offset}));
    SessionPage page;
    while (TRY(statement.step())) page.rows.push_back(TRY(read_row(statement)));
    // With 51 live threads and a page size of 50, the first query yields 51 rows: the extra one is
    // dropped and the cursor becomes "50". With exactly 50 threads nothing is dropped and no
    // cursor is set.
    if (page.rows.size() > page_size) {
      page.rows.resize(page_size);
      // The sum is made in 64 bits so that a large offset cannot wrap round to a small one.
      page.next_cursor = std::to_string(std::uint64_t{offset} + page_size);
    }
    return page;
  });
}

std::expected<void, Error> SessionIndex::touch(const protocol::ThreadId& thread_id,
                                               std::int64_t updated_at,
                                               const std::optional<std::string>& title) const {
  return db_.with_connection([&](sqlite3* connection) {
    // A null title makes COALESCE keep the stored one, so touch can replace a title but cannot
    // clear it.
    return run_statement(connection,
                         "UPDATE session_index "
                         "SET updated_at = ?2, "
                         "title = COALESCE(?3, title) "
                         "WHERE thread_id = ?1",
                         thread_id, updated_at, title);
  });
}

std::expected<void, Error> SessionIndex::touch_all(std::span<const SessionTouch> touches) const {
  if (touches.empty()) return {};
  return db_.with_connection([&](sqlite3* connection) -> std::expected<void, Error> {
    // IMMEDIATE takes the write lock at once, so a conflict with another writer shows up here,
    // before any update. A failure returns directly because no transaction has been opened yet.
    TRY(execute(connection, "BEGIN IMMEDIATE"));
    // The lambda is called on the spot so that each TRY inside it returns into written. In the
    // outer lambda, an early return would skip the ROLLBACK and leave the transaction open.
    auto written = [&]() -> std::expected<void, Error> {
      auto update = TRY(Statement::prepare(
          connection, "UPDATE session_index SET updated_at = ?2 WHERE thread_id = ?1"));
      for (const auto& [thread_id, updated_at] : touches) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        update.reset();
        TRY(update.bind_all(thread_id, updated_at));
        TRY(update.run());
      }
      return execute(connection, "COMMIT");
    }();
    // The rollback's own result is dropped so that the caller gets the error that caused it.
    // SQLite may already have rolled back by itself, in which case this command fails harmlessly.
    if (!written) (void)execute(connection, "ROLLBACK");
    return written;
  });
}

std::expected<void, Error> SessionIndex::rename(const protocol::ThreadId& thread_id,
                                                std::string_view title) const {
  return db_.with_connection([&](sqlite3* connection) {
    return run_statement(connection, "UPDATE session_index SET title = ?2 WHERE thread_id = ?1",
                         thread_id, title);
  });
}

// For a known thread, created_at and archived are missing from the SET list and so keep their
// stored values; the 0 for archived applies only to a newly inserted row. An absent title or
// fork_of overwrites the old value with NULL, unlike in touch.
std::expected<void, Error> SessionIndex::upsert(const SessionIndexRow& row) const {
  return db_.with_connection([&](sqlite3* connection) {
    return run_statement(
        connection,
        "INSERT INTO session_index "
        "(thread_id, path, created_at, updated_at, title, source, fork_of, archived) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0) "
        "ON CONFLICT(thread_id) DO UPDATE SET "
        "path = excluded.path, "
        "updated_at = excluded.updated_at, "
        "title = excluded.title, "
        "source = excluded.source, "
        "fork_of = excluded.fork_of",
        row.thread_id, row.path, row.created_at, row.updated_at, row.title, row.source,
        row.fork_of);
  });
}

std::expected<void, Error> SessionIndex::archive(const protocol::ThreadId& thread_id) const {
  return db_.with_connection([&](sqlite3* connection) {
    return run_statement(connection, "UPDATE session_index SET archived = 1 WHERE thread_id = ?1",
                         thread_id);
  });
}

std::expected<void, Error> SessionIndex::update_path(const protocol::ThreadId& thread_id,
                                                     std::string_view path) const {
  return db_.with_connection([&](sqlite3* connection) {
    return run_statement(connection, "UPDATE session_index SET path = ?2 WHERE thread_id = ?1",
                         thread_id, path);
  });
}

// Forks are left out by their non-null fork_of. Threads with equal created_at come in no fixed
// order.
std::expected<std::vector<ChatSessionFile>, Error> SessionIndex::chat_session_files() const {
  return db_.with_connection(
      [&](sqlite3* connection) -> std::expected<std::vector<ChatSessionFile>, Error> {
        auto statement = TRY(Statement::prepare(connection,
                                                "SELECT thread_id, path FROM session_index "
                                                "WHERE archived = 0 AND fork_of IS NULL "
                                                "ORDER BY created_at ASC"));
        std::vector<ChatSessionFile> files;
        while (TRY(statement.step())) {
          files.push_back(
              ChatSessionFile{protocol::ThreadId(TRY(statement.text(0))), TRY(statement.text(1))});
        }
        return files;
      });
}

}  // namespace tavolen::core::storage
