/*
 * Exercises the stream store against a database: recording, paging, lookups by number and the
 * projection of episodic turns. The helpers `record` and `episodic` fill the two sources, stream
 * entries and turn texts, separately, so a test can choose which turns have both. The projection
 * tests also read the tables and the stored mark directly, because the returned count does not
 * show the order of entries or what a failed run left behind.
 */
#include "core/stream/stream_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "core/testing/db_fixture.h"

namespace tavolen::core::stream {
namespace {

using storage::testing_support::exec;
using storage::testing_support::FreshDbTest;
using storage::testing_support::rows;
using Rows = std::vector<std::string>;

class StreamStoreTest : public FreshDbTest {
 protected:
  StreamStore store() const { return StreamStore(*db_); }
  // Turn i gets time 100 + i, and on an empty stream the entries are numbered from 1. A failed
  // ASSERT leaves only this helper, not the test that called it.
  void record(int count) {
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(store()
                      .record_stream_entry(100 + i, "user_turn", protocol::ThreadId("th"), i, "c")
                      .has_value());
    }
  }
  static std::vector<std::int64_t> seqs(const std::vector<StreamEntry>& entries) {
    std::vector<std::int64_t> out;
    out.reserve(entries.size());
    for (const auto& entry : entries) out.push_back(entry.seq);
    return out;
  }
  // The content carries the id, as in "text 1", so a test can tell which turn a joined text came
  // from.
  void episodic(std::int64_t id, const std::string& thread, int turn, const std::string& role,
                int created) {
    exec(*db_,
         "INSERT INTO episodic_turns (id, conversation_id, turn_index, role, content, "
         "created_at, source) VALUES (" +
             std::to_string(id) + ", '" + thread + "', " + std::to_string(turn) + ", '" + role +
             "', 'text " + std::to_string(id) + "', " + std::to_string(created) + ", 'live')");
  }
};

TEST_F(StreamStoreTest, RecordingTwiceKeepsTheFirstEntry) {
  const auto first =
      store().record_stream_entry(10, "user_turn", protocol::ThreadId("th"), 0, "hello").value();
  EXPECT_EQ(first,
            (StreamEntry{1, 10, "user_turn", protocol::ThreadId("th"), 0, "hello", std::nullopt}));
  // Time, kind and content all differ from the first call, and only the content may show in the
  // answer: the rest must come from the stored entry.
  const auto again =
      store()
          .record_stream_entry(99, "assistant_turn", protocol::ThreadId("th"), 0, "other")
          .value();
  EXPECT_EQ(again,
            (StreamEntry{1, 10, "user_turn", protocol::ThreadId("th"), 0, "other", std::nullopt}));
  EXPECT_EQ(rows(*db_, "SELECT COUNT(*) FROM stream_entries"), (Rows{"1"}));
}

TEST_F(StreamStoreTest, PagesRunBackwardsWithTheNextBeforeSeq) {
  EXPECT_TRUE(store().select_stream_entry_rows(std::nullopt, 2).value().entries.empty());
  record(5);
  // Five entries and a limit of 2 give the pages 4-5, 2-3 and 1. Each following call passes the
  // `next_before_seq` of the page before it, as a client paging backwards would.
  auto page = store().select_stream_entry_rows(std::nullopt, 2).value();
  EXPECT_EQ(seqs(page.entries), (std::vector<std::int64_t>{4, 5}));
  EXPECT_EQ(page.next_before_seq, 4);
  page = store().select_stream_entry_rows(4, 2).value();
  EXPECT_EQ(seqs(page.entries), (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ(page.next_before_seq, 2);
  page = store().select_stream_entry_rows(2, 2).value();
  EXPECT_EQ(seqs(page.entries), (std::vector<std::int64_t>{1}));
  // Only entry 1 lies below 2, so the extra row that would announce an older page is not found.
  EXPECT_EQ(page.next_before_seq, std::nullopt);
  // With a limit of 0 the query still fetches one row, which must show neither as an entry nor as
  // a next page.
  page = store().select_stream_entry_rows(std::nullopt, 0).value();
  EXPECT_TRUE(page.entries.empty());
  EXPECT_EQ(page.next_before_seq, std::nullopt);
}

// A clock that has moved on by an hour at each look: a budget of a minute
// is spent at the first look after the read began.
TEST_F(StreamStoreTest, APagePastItsTimeBudgetAnswersThatItTookTooLong) {
  record(300);
  StreamStore budgeted(*db_);
  // The counter is shared because the clock is kept inside the store's budget, while the test has
  // to read the count after the call.
  auto looks = std::make_shared<int>(0);
  budgeted.set_read_budget(storage::ReadBudget{std::chrono::minutes(1), [looks] {
                                                 return std::chrono::steady_clock::time_point() +
                                                        std::chrono::hours(++*looks);
                                               }});
  const auto late = budgeted.select_stream_entry_rows(std::nullopt, 200);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error(), Error::internal("reading the stream took too long"))
      << late.error().to_string();
  EXPECT_GT(*looks, 1) << "the clock was looked at while reading";

  // The same store and rows with the default clock give a full page, so the failure above came
  // from the budget and did not outlast it.
  budgeted.set_read_budget(storage::ReadBudget{std::chrono::minutes(1)});
  EXPECT_EQ(budgeted.select_stream_entry_rows(std::nullopt, 200).value().entries.size(), 200u);
}

TEST_F(StreamStoreTest, ArchivedThreadsLeaveThePageButNotTheLookup) {
  exec(*db_,
       "INSERT INTO session_index (thread_id, path, created_at, updated_at, title, source, "
       "archived) VALUES ('th', 'p', 1, 1, 'Title', 'chat', 1)");
  // This turn belongs to the archived thread and supplies the text that the lookup below joins in.
  episodic(1, "th", 0, "user", 5);
  record(1);
  ASSERT_TRUE(
      store().record_stream_entry(7, "proactive", protocol::ThreadId("other"), 3, "n").has_value());
  // Entry 1 belongs to the archived thread and is left out. Entry 2 stays although its thread has
  // no session row at all.
  EXPECT_EQ(seqs(store().select_stream_entry_rows(std::nullopt, 10).value().entries),
            (std::vector<std::int64_t>{2}));
  // 99 has no entry and vanishes from the answer, while the repeated 1 comes back twice.
  const auto found = store().entries_by_seq({1, 99, 1, 2}).value();
  ASSERT_EQ(seqs(found), (std::vector<std::int64_t>{1, 1, 2}));
  // `record` was given the content "c", but the lookup shows "text 1": the text is that of the
  // joined episodic turn, not the one passed when recording.
  EXPECT_EQ(found[0],
            (StreamEntry{1, 100, "user_turn", protocol::ThreadId("th"), 0, "text 1", "Title"}));
  // "proactive" was recorded with the content "n", yet no episodic turn exists to supply a text.
  EXPECT_EQ(found[2].content, std::nullopt);
}

TEST_F(StreamStoreTest, ProjectionFollowsThreadOrderAndRaisesTheMark) {
  exec(*db_,
       "INSERT INTO session_index (thread_id, path, created_at, updated_at, source) VALUES "
       "('th_late', 'p', 500, 0, 'chat'), ('th_early', 'p', 100, 0, 'chat')");
  // A mark that is no number counts as 0, so all four turns are looked at.
  exec(*db_, "INSERT INTO app_state (key, value) VALUES ('stream_projected_episodic_hwm', 'abc')");
  // Ids run against the turn order on purpose: in `th_late`, turn 1 has id 3 and turn 0 has id 8.
  // The creation times 1 and 900 would put `th_late` first, but the session times 500 and 100 take
  // their place.
  episodic(3, "th_late", 1, "assistant", 1);
  episodic(8, "th_late", 0, "user", 1);
  episodic(5, "th_early", 0, "user", 900);
  episodic(6, "th_early", 1, "tool", 900);
  // Three of the four turns are projected; the one with the role "tool" gets no entry.
  EXPECT_EQ(store().project_episodic_into_stream().value(), 3);
  EXPECT_EQ(rows(*db_, "SELECT seq, ts, kind, thread_id, turn_index FROM stream_entries"),
            (Rows{"1|100|user_turn|th_early|0", "2|500|user_turn|th_late|0",
                  "3|500|assistant_turn|th_late|1"}));
  // Id 8 is neither the first nor the last one inserted, so this also shows that the mark is the
  // maximum.
  EXPECT_EQ(rows(*db_, "SELECT value FROM app_state WHERE key = 'stream_projected_episodic_hwm'"),
            (Rows{"8"}));
  // Nothing new: the mark stays and nothing is inserted.
  EXPECT_EQ(store().project_episodic_into_stream().value(), 0);
  // The id has to be above the stored mark of 8, or the projection would not see the turn.
  episodic(9, "th_free", 0, "user", 42);  // no session row: the turn's own time
  EXPECT_EQ(store().project_episodic_into_stream().value(), 1);
  EXPECT_EQ(rows(*db_, "SELECT ts FROM stream_entries WHERE thread_id = 'th_free'"), (Rows{"42"}));
}

// Turns 0 to 4 in batches of two make the batches 0-1, 2-3 and 4. ABORT undoes only the refused
// insert and leaves the transaction open, so turn 2 can still be committed. ROLLBACK ends the
// transaction inside SQLite, and turn 2 is lost with it.
TEST_F(StreamStoreTest, AProjectionCutShortIsTakenUpByTheNextRunWithEveryRowOnce) {
  // Batches of two: the failure falls in the second batch, at turn 3.
  const struct {
    const char* raise;  // how the insert of turn 3 fails
    Rows kept;          // entries left by the failed run
  } cases[] = {
      // The statement fails: what went in before it stays.
      {"ABORT", Rows{"0", "1", "2"}},
      // The whole open batch is lost, as when the process is killed.
      {"ROLLBACK", Rows{"0", "1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raise);
    exec(*db_, "DELETE FROM stream_entries; DELETE FROM episodic_turns; DELETE FROM app_state;");
    for (int turn = 0; turn < 5; ++turn) episodic(turn + 1, "th", turn, "user", 10);
    exec(*db_, std::string("CREATE TRIGGER refuse BEFORE INSERT ON stream_entries "
                           "WHEN NEW.turn_index = 3 BEGIN SELECT RAISE(") +
                   c.raise + ", 'refused'); END");
    EXPECT_FALSE(store().project_episodic_into_stream(2).has_value());
    EXPECT_EQ(rows(*db_, "SELECT turn_index FROM stream_entries ORDER BY seq"), c.kept);
    // Even the committed entries must not have raised the mark, or the next run could pass over
    // turns that are still missing.
    EXPECT_EQ(rows(*db_, "SELECT value FROM app_state"), Rows{});
    // The connection is left outside any transaction.
    exec(*db_, "BEGIN; COMMIT");

    exec(*db_, "DROP TRIGGER refuse");
    // The second run inserts only what is missing: 5 - 3 = 2 turns after ABORT and 5 - 2 = 3 after
    // ROLLBACK.
    EXPECT_EQ(store().project_episodic_into_stream(2).value(),
              static_cast<std::int64_t>(5 - c.kept.size()));
    EXPECT_EQ(rows(*db_, "SELECT turn_index FROM stream_entries ORDER BY seq"),
              (Rows{"0", "1", "2", "3", "4"}));
    EXPECT_EQ(rows(*db_, "SELECT value FROM app_state WHERE key = 'stream_projected_episodic_hwm'"),
              Rows{"5"});
  }
}

TEST_F(StreamStoreTest, StoredMarksThatAreNotIntegersCountAsZero) {
  // A mark of 7 lies between the two ids and so tells the cases apart: read as 7 it leaves one
  // turn to project, read as 0 it leaves both. "-3" is a valid mark but lies below both ids, so it
  // also gives 2, and 12 lies above both.
  const struct {
    const char* stored;
    int projected;  // of the turns with ids 5 and 10
  } cases[] = {{"abc", 2}, {"", 2},   {" 7", 2},  {"7.0", 2},
               {"+7", 1},  {"-3", 2}, {"+-7", 2}, {"99999999999999999999", 2},
               {"12", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // Each case needs empty tables: a run that projects turn 10 stores a new mark and leaves
    // entries that would lower the next count.
    exec(*db_, "DELETE FROM stream_entries; DELETE FROM episodic_turns; DELETE FROM app_state;");
    exec(*db_, std::string("INSERT INTO app_state (key, value) VALUES "
                           "('stream_projected_episodic_hwm', '") +
                   c.stored + "')");
    episodic(5, "th", 0, "user", 1);
    episodic(10, "th", 1, "assistant", 1);
    EXPECT_EQ(store().project_episodic_into_stream().value(), c.projected);
  }
}

}  // namespace
}  // namespace tavolen::core::stream
