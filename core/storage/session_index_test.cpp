/*
 * Exercises SessionIndex against a real SQLite database, with a last test for RoutingLog, which
 * uses the same fixture. Tests write rows built by session, then read them back through the index,
 * or with plain SQL where the table itself matters. Paging runs as a table of cases over threads
 * whose ids and times rise together, so the expected first id can be worked out from the offset.
 * Two tests reach past the interface, with a trigger and a malformed row, to bring about failures
 * that ordinary calls would not cause.
 */
#include "core/storage/session_index.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <vector>

#include "core/storage/db.h"
#include "core/storage/routing_log.h"
#include "core/testing/db_fixture.h"

namespace tavolen::core::storage {
namespace {

using protocol::ThreadId;
using testing_support::exec;
using testing_support::rows;

// The creation time is derived from the update time, so session("a", 100) has created_at 90, a
// value that later checks rely on. The path is only stored as text; no such file is made.
SessionIndexRow session(const std::string& id, std::int64_t updated_at,
                        std::optional<std::string> fork_of = std::nullopt) {
  return SessionIndexRow{.thread_id = ThreadId(id),
                         .path = "/sessions/" + id + ".jsonl",
                         .created_at = updated_at - 10,
                         .updated_at = updated_at,
                         .title = "title of " + id,
                         .source = "chat",
                         .fork_of = fork_of ? std::optional(ThreadId(*fork_of)) : std::nullopt};
}

class SessionIndexStore : public testing_support::FreshDbTest {
 protected:
  // Each call builds a new SessionIndex from *db_, so a write and the read that checks it go
  // through separate objects and share only the database.
  storage::SessionIndex index() const { return storage::SessionIndex(*db_); }
  // The stored row of a thread; a failed check and an empty row when there
  // is none.
  SessionIndexRow stored_row(const std::string& id) const {
    // value_or turns a storage error into an absent row, so both cases fail the check below
    // instead of throwing.
    auto row = index().get(ThreadId(id)).value_or(std::nullopt);
    EXPECT_TRUE(row) << "no row for " << id;
    return row.value_or(SessionIndexRow{});
  }
  storage::RoutingLog routing() const { return storage::RoutingLog(*db_); }

  // Threads "t000", "t001", ... with distinct times, the highest id newest.
  void add_threads(int count) {
    // One transaction around the whole batch avoids a commit per row, which adds up in the case
    // with 250 threads.
    exec(*db_, "BEGIN");
    for (int i = 0; i < count; ++i) {
      char id[16];
      std::snprintf(id, sizeof id, "t%03d", i);
      // Thread i gets the time 1000 + i, so of five threads t004 is the newest, with 1004.
      ASSERT_TRUE(index().upsert(session(id, 1000 + i)).has_value());
    }
    exec(*db_, "COMMIT");
  }

  std::vector<std::string> page_ids(const SessionPage& page) {
    std::vector<std::string> ids;
    ids.reserve(page.rows.size());
    for (const auto& row : page.rows) ids.push_back(row.thread_id.str());
    return ids;
  }
};

TEST_F(SessionIndexStore, AnUpsertedRowReadsBackWholeAndAMissingOneIsAbsent) {
  // No row "a" is ever stored: the table puts no foreign key on fork_of, so a fork may name a
  // thread that the index does not know.
  const SessionIndexRow forked = session("b", 20, "a");
  SessionIndexRow untitled = session("c", 30);
  untitled.title.reset();
  for (const auto& row : {forked, untitled}) ASSERT_TRUE(index().upsert(row).has_value());

  // The defaulted equality compares every member, so a column read into the wrong member would
  // show up here.
  EXPECT_EQ(index().get(ThreadId("b")).value(), forked);
  EXPECT_EQ(index().get(ThreadId("c")).value(), untitled);
  EXPECT_EQ(index().get(ThreadId("nope")).value(), std::nullopt);
  EXPECT_EQ(index().is_archived(ThreadId("nope")).value(), false);
}

// The replacement differs from the stored row in every member but the id, so whatever survives the
// second upsert was kept on purpose by the SQL.
TEST_F(SessionIndexStore, AnUpsertOfAKnownThreadKeepsItsCreationTimeAndArchivedFlag) {
  ASSERT_TRUE(index().upsert(session("a", 100, "origin")).has_value());
  ASSERT_TRUE(index().archive(ThreadId("a")).has_value());

  SessionIndexRow replacement{.thread_id = ThreadId("a"),
                              .path = "/moved.jsonl",
                              .created_at = 999,
                              .updated_at = 500,
                              .title = std::nullopt,
                              .source = "import",
                              .fork_of = std::nullopt};
  ASSERT_TRUE(index().upsert(replacement).has_value());

  SessionIndexRow expected = replacement;
  // The first upsert stored 100 - 10 = 90, and the 999 in the replacement must not take its place.
  expected.created_at = 90;
  EXPECT_EQ(index().get(ThreadId("a")).value(), expected)
      << "absent title and fork origin are stored as NULL, not kept";
  EXPECT_TRUE(index().is_archived(ThreadId("a")).value())
      << "upserting does not bring an archived thread back";
}

TEST_F(SessionIndexStore, TouchRenameAndMoveChangeOnlyWhatTheySay) {
  ASSERT_TRUE(index().upsert(session("a", 100)).has_value());

  // Without a title only the time moves; the next touch passes one and must change both.
  ASSERT_TRUE(index().touch(ThreadId("a"), 200, std::nullopt).has_value());
  EXPECT_EQ(stored_row("a").updated_at, 200);
  EXPECT_EQ(stored_row("a").title, "title of a");

  ASSERT_TRUE(index().touch(ThreadId("a"), 300, "new title").has_value());
  EXPECT_EQ(stored_row("a").title, "new title");

  ASSERT_TRUE(index().rename(ThreadId("a"), "renamed").has_value());
  ASSERT_TRUE(index().update_path(ThreadId("a"), "/elsewhere.jsonl").has_value());
  const auto row = stored_row("a");
  EXPECT_EQ(row.title, "renamed");
  EXPECT_EQ(row.path, "/elsewhere.jsonl");
  // The time is still 300 from the second touch, which shows that neither the rename nor the move
  // counts as activity.
  EXPECT_EQ(row.updated_at, 300);

  // Writes to a thread that does not exist succeed and change nothing.
  EXPECT_TRUE(index().touch(ThreadId("ghost"), 1, "x").has_value());
  EXPECT_TRUE(index().rename(ThreadId("ghost"), "x").has_value());
  EXPECT_TRUE(index().archive(ThreadId("ghost")).has_value());
  // The count would be 2 if one of the writes to "ghost" had inserted a row.
  EXPECT_EQ(rows(*db_, "SELECT count(*) FROM session_index"), std::vector<std::string>{"1"});
}

// Many touches go in one commit, applied in order: a thread touched twice
// keeps the later time, whatever the times say; titles stay and an unknown
// thread is passed over.
TEST_F(SessionIndexStore, TouchAllWritesEveryTouchInOrderInOneCommit) {
  ASSERT_TRUE(index().upsert(session("a", 100)).has_value());
  ASSERT_TRUE(index().upsert(session("b", 100)).has_value());
  int commits = 0;
  db_->with_connection([&](sqlite3* connection) {
    // SQLite calls the hook for each commit on this connection. The callback must return 0,
    // because any other value turns the commit into a rollback.
    sqlite3_commit_hook(
        connection,
        [](void* count) {
          ++*static_cast<int*>(count);
          return 0;
        },
        &commits);
  });

  // The second touch of "a" carries an earlier time than the first, so ending at 400 shows that
  // order decides and not the larger value.
  const std::vector<SessionTouch> touches{
      {ThreadId("a"), 500}, {ThreadId("ghost"), 600}, {ThreadId("b"), 700}, {ThreadId("a"), 400}};
  ASSERT_TRUE(index().touch_all(touches).has_value());
  // The hook holds a pointer to the local commits, so it is removed before that variable goes out
  // of scope.
  db_->with_connection(
      [](sqlite3* connection) { sqlite3_commit_hook(connection, nullptr, nullptr); });

  EXPECT_EQ(commits, 1);
  EXPECT_EQ(stored_row("a").updated_at, 400);
  EXPECT_EQ(stored_row("b").updated_at, 700);
  EXPECT_EQ(stored_row("a").title, "title of a");
  EXPECT_EQ(rows(*db_, "SELECT count(*) FROM session_index"), std::vector<std::string>{"2"});
  EXPECT_TRUE(index().touch_all({}).has_value());
}

// A failed touch undoes the whole batch and leaves no transaction open.
TEST_F(SessionIndexStore, TouchAllThatFailsWritesNoneAndLeavesNoTransactionOpen) {
  ASSERT_TRUE(index().upsert(session("a", 100)).has_value());
  // RAISE(ABORT) undoes only the failing statement and leaves the surrounding transaction open, so
  // the earlier touch goes away only if touch_all rolls back.
  exec(*db_,
       "CREATE TRIGGER refuse_late BEFORE UPDATE OF updated_at ON session_index "
       "WHEN NEW.updated_at > 1000 BEGIN SELECT RAISE(ABORT, 'too late'); END");

  // The first touch stays under the trigger's limit and is written; the second, at 2000, is
  // refused. Finding 100 afterwards shows that the accepted 500 was undone too.
  const std::vector<SessionTouch> touches{{ThreadId("a"), 500}, {ThreadId("a"), 2000}};
  EXPECT_FALSE(index().touch_all(touches).has_value());

  EXPECT_EQ(stored_row("a").updated_at, 100);
  ASSERT_TRUE(index().touch(ThreadId("a"), 600, std::nullopt).has_value());
  EXPECT_EQ(stored_row("a").updated_at, 600);
}

TEST_F(SessionIndexStore, AnEmptyIndexHasNoPagesAndNoChatFiles) {
  const auto page = index().list(std::nullopt, std::nullopt).value();
  EXPECT_TRUE(page.rows.empty());
  EXPECT_EQ(page.next_cursor, std::nullopt);
  EXPECT_TRUE(index().chat_session_files().value().empty());
}

// One paging case: how many threads to store, what to pass to list, and what must come back. An
// empty first_id stands for a page without rows, and an empty next_cursor for a page with none
// after it.
struct PageCase {
  const char* name;
  int threads;
  std::optional<std::string> cursor;
  std::optional<std::uint32_t> limit;
  std::size_t rows;
  std::optional<std::string> first_id;
  std::optional<std::string> next_cursor;
};

class SessionPaging : public SessionIndexStore, public ::testing::WithParamInterface<PageCase> {};

// In explicit_limit, 10 threads with cursor "3" skip t009, t008 and t007, so the page runs from
// t006 to t003 and the next cursor is 3 + 4 = "7". Cursors that cannot be parsed must act like no
// cursor at all, while one past the end gives an empty page and no error.
TEST_P(SessionPaging, ReturnsTheClampedPageAtTheCursor) {
  const PageCase& c = GetParam();
  add_threads(c.threads);
  const auto page = index().list(c.cursor, c.limit);
  ASSERT_TRUE(page.has_value()) << page.error().to_string();
  EXPECT_EQ(page->rows.size(), c.rows);
  // front() may not be called on an empty vector, so an empty page is compared as nullopt.
  EXPECT_EQ(page->rows.empty() ? std::nullopt : std::optional(page->rows.front().thread_id.str()),
            c.first_id);
  EXPECT_EQ(page->next_cursor, c.next_cursor);
}

// With n threads the newest is t(n-1); offset k starts at t(n-1-k).
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionPaging,
    ::testing::Values(
        PageCase{"first_of_51", 51, std::nullopt, std::nullopt, 50, "t050", "50"},
        PageCase{"second_of_51", 51, "50", std::nullopt, 1, "t000", std::nullopt},
        PageCase{"exactly_50", 50, std::nullopt, std::nullopt, 50, "t049", std::nullopt},
        PageCase{"limit_0_means_1", 5, std::nullopt, 0, 1, "t004", "1"},
        PageCase{"limit_1000_means_200", 250, std::nullopt, 1000, 200, "t249", "200"},
        PageCase{"explicit_limit", 10, "3", 4, 4, "t006", "7"},
        PageCase{"letters_start_at_top", 5, "abc", 2, 2, "t004", "2"},
        PageCase{"minus_starts_at_top", 5, "-5", 2, 2, "t004", "2"},
        PageCase{"empty_starts_at_top", 5, "", 2, 2, "t004", "2"},
        PageCase{"lone_plus_starts_at_top", 5, "+", 2, 2, "t004", "2"},
        PageCase{"plus_is_accepted", 12, "+10", std::nullopt, 2, "t001", std::nullopt},
        PageCase{"trailing_junk_starts_at_top", 5, "2x", 2, 2, "t004", "2"},
        PageCase{"above_u32_starts_at_top", 5, "4294967296", 2, 2, "t004", "2"},
        PageCase{"u32_max_is_past_the_end", 5, "4294967295", 2, 0, std::nullopt, std::nullopt},
        PageCase{"past_the_end", 5, "9", std::nullopt, 0, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionIndexStore, PagesLeaveOutArchivedThreadsAndBreakTiesByDescendingId) {
  // The three tied threads go in as a, c, b, so the expected order c, b, a cannot be the insertion
  // order or its reverse.
  for (const char* id : {"a", "c", "b"}) ASSERT_TRUE(index().upsert(session(id, 50)).has_value());
  ASSERT_TRUE(index().upsert(session("newest", 60)).has_value());
  ASSERT_TRUE(index().upsert(session("hidden", 70)).has_value());
  ASSERT_TRUE(index().archive(ThreadId("hidden")).has_value());

  const auto first = index().list(std::nullopt, 2).value();
  EXPECT_EQ(page_ids(first), (std::vector<std::string>{"newest", "c"}));
  // The next call passes this cursor on, so a wrong value stops the test here.
  ASSERT_EQ(first.next_cursor, "2");
  const auto second = index().list(first.next_cursor, 2).value();
  EXPECT_EQ(page_ids(second), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(second.next_cursor, std::nullopt);

  EXPECT_TRUE(index().get(ThreadId("hidden")).value().has_value()) << "archived threads still read";
}

TEST_F(SessionIndexStore, ChatFilesAreTheLiveRootThreadsOldestFirst) {
  // All rows share the update time 1000 and differ in creation time, so the expected order can
  // only come from created_at.
  auto row = [](const std::string& id, std::int64_t created_at,
                std::optional<std::string> fork_of) {
    SessionIndexRow r = session(id, 1000, std::move(fork_of));
    r.created_at = created_at;
    return r;
  };
  // "gone" and "fork" have the earliest creation times, 1 and 5, and would lead the list if the
  // filters let them through.
  for (const auto& r : {row("late", 30, std::nullopt), row("fork", 5, "late"),
                        row("early", 10, std::nullopt), row("gone", 1, std::nullopt)}) {
    ASSERT_TRUE(index().upsert(r).has_value());
  }
  ASSERT_TRUE(index().archive(ThreadId("gone")).has_value());

  EXPECT_EQ(index().chat_session_files().value(),
            (std::vector<ChatSessionFile>{{ThreadId("early"), "/sessions/early.jsonl"},
                                          {ThreadId("late"), "/sessions/late.jsonl"}}));
}

TEST_F(SessionIndexStore, ARowOfTheWrongShapeFailsTheReadAsAStorageError) {
  ASSERT_TRUE(index().upsert(session("good", 10)).has_value());
  // SQLite keeps text that does not look like a number even in an INTEGER column, so this insert
  // succeeds and the fault appears only on reading. archived falls back to its default 0, which
  // puts the row among the live ones.
  exec(*db_,
       "INSERT INTO session_index (thread_id, path, created_at, updated_at, source) "
       "VALUES ('bad', '/p', 'yesterday', 20, 'chat')");

  const auto single = index().get(ThreadId("bad"));
  ASSERT_FALSE(single.has_value());
  EXPECT_EQ(single.error().kind(), Error::Kind::Sqlite);
  EXPECT_NE(single.error().to_string().find("created_at"), std::string::npos)
      << single.error().to_string();

  // "bad" has the update time 20 and sorts ahead of "good" at 10, yet the result is an error and
  // not a page without it.
  const auto page = index().list(std::nullopt, std::nullopt);
  ASSERT_FALSE(page.has_value()) << "one unreadable row fails the whole page";
  EXPECT_EQ(page.error().kind(), Error::Kind::Sqlite);

  EXPECT_EQ(stored_row("good").thread_id, ThreadId("good"));
}

// Turn ids are the primary key of routing_decisions. The second insert for turn-1 reports success
// but changes nothing, so the time stays 100 and the kind "continue". Marking a turn twice, or
// marking an unknown one, succeeds as well.
TEST_F(SessionIndexStore, TheFirstRoutingDecisionOfATurnStaysAndCanBeMarkedCorrected) {
  ASSERT_TRUE(routing().insert({"turn-1", 100, "continue", ThreadId("t1"), 5000}).has_value());
  ASSERT_TRUE(routing().insert({"turn-1", 200, "fresh", ThreadId("t2"), std::nullopt}).has_value());
  ASSERT_TRUE(routing().insert({"turn-2", 300, "fresh", ThreadId("t3"), std::nullopt}).has_value());
  ASSERT_TRUE(routing().mark_corrected("turn-1").has_value());
  ASSERT_TRUE(routing().mark_corrected("turn-1").has_value());
  ASSERT_TRUE(routing().mark_corrected("no-such-turn").has_value());

  // An absent gap is stored as NULL, and turn-2, which was never marked, keeps corrected at 0.
  EXPECT_EQ(
      rows(*db_,
           "SELECT turn_id, ts, kind, thread_id, gap_ms, corrected "
           "FROM routing_decisions ORDER BY turn_id"),
      (std::vector<std::string>{"turn-1|100|continue|t1|5000|1", "turn-2|300|fresh|t3|NULL|0"}));
}

}  // namespace
}  // namespace tavolen::core::storage
