/*
 * Drives the SQLite memory store through its public calls and checks the outcome twice over: by
 * what recall and search return, and by raw SQL on the tables underneath. The fixture hands the
 * store a counting clock, so expected times such as 1001 follow from the order of writes and shift
 * if a write is added earlier in a test. Recall scores are pinned to exact rank fractions. Snippet
 * search is compared with a reference query kept here, which runs as a single SQL statement.
 */
#include "core/memory/memory_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "base/try.h"
#include "core/memory/backfill_marker.h"
#include "core/memory/memory_text.h"
#include "core/storage/statement.h"
#include "core/testing/db_fixture.h"

namespace tavolen::core::memory {
namespace {

using storage::testing_support::exec;
using storage::testing_support::FreshDbTest;
using storage::testing_support::rows;
using Rows = std::vector<std::string>;

class MemoryStoreTest : public FreshDbTest {
 protected:
  // The base SetUp runs first because the store is built from db_ and scratch_, which this class
  // inherits.
  void SetUp() override {
    FreshDbTest::SetUp();
    store_ = std::make_unique<SqliteMemoryStore>(*db_, embeddings::shared_embedder(),
                                                 scratch_.path() / "vault");
    // The increment comes before the value is used, so the first reading is 1001, not 1000. Each
    // reading differs from the last, which lets a test tell which write set a column.
    store_->set_clock([this] { return ++clock_; });
  }

  // Stores one turn with the role "user" and returns its row id. A failed write is recorded as a
  // test failure and gives -1, so the test goes on instead of stopping here.
  std::int64_t append(const std::string& conversation, std::int64_t index,
                      const std::string& content, std::optional<std::string> project = std::nullopt,
                      const std::string& source = "live") {
    auto turn =
        EpisodicTurn::make(protocol::ThreadId(conversation), index, "user", content, source);
    turn.project_slug = std::move(project);
    auto id = store_->append_episodic(std::move(turn));
    EXPECT_TRUE(id.has_value());
    return id.value_or(-1);
  }

  std::vector<RecallHit> recall(const std::string& query, std::size_t k,
                                const RecallScope& scope = {RecallScope::All{}}) {
    auto hits = store_->recall_episodic(query, k, scope);
    // The streamed error() is evaluated only when the check fails, which is just when there is an
    // error to read.
    EXPECT_TRUE(hits.has_value()) << hits.error().to_string();
    return hits.value_or(std::vector<RecallHit>{});
  }

  // Keeps the order of the hits, so a test can compare ranking as well as membership.
  static std::vector<std::int64_t> ids(const std::vector<RecallHit>& hits) {
    std::vector<std::int64_t> out;
    out.reserve(hits.size());
    for (const auto& hit : hits) out.push_back(hit.turn.id);
    return out;
  }

  std::unique_ptr<SqliteMemoryStore> store_;
  std::int64_t clock_ = 1000;
};

TEST_F(MemoryStoreTest, AppendStoresTheTurnWithMirrors) {
  const auto id = append("th_a", 0, "Hello there", "proj");
  // rows() joins the columns of a row with "|". length() of a blob counts bytes, and 1001 is the
  // clock's first reading.
  EXPECT_EQ(rows(*db_,
                 "SELECT id, conversation_id, turn_index, role, content, project_slug, "
                 "length(embedding), created_at, source FROM episodic_turns"),
            (Rows{std::to_string(id) + "|th_a|0|user|Hello there|proj|1536|1001|live"}));
  // One append must also leave one vector row and one full-text row. The full-text rowid has to
  // equal the turn's id, since the reference search below joins the two tables on exactly that.
  EXPECT_EQ(rows(*db_, "SELECT COUNT(*) FROM episodic_vec"), (Rows{"1"}));
  EXPECT_EQ(rows(*db_, "SELECT rowid FROM episodic_turns_fts"), (Rows{std::to_string(id)}));
  EXPECT_EQ(store_->core_memory_path(), scratch_.path() / "vault" / ".tavolen" / "profile.md");
}

TEST_F(MemoryStoreTest, FusedScoresAddBothRanks) {
  const auto zebra = append("th", 0, "zebra");
  const auto apple = append("th", 1, "apple");
  const auto mango = append("th", 2, "mango");
  const auto hits = recall("Zebra!", 3);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].turn.id, zebra);
  // Each path adds 1 / (60 + rank). Rank 1 in both the word and the vector path gives 1/61 + 1/61
  // = 2/61.
  EXPECT_DOUBLE_EQ(hits[0].score, 2.0 / 61);  // first by both paths
  // The others are found by the vector path alone, second and third.
  EXPECT_EQ((std::set<std::int64_t>{hits[1].turn.id, hits[2].turn.id}),
            (std::set<std::int64_t>{apple, mango}));
  // With a single path the sum has one part: rank 2 gives 1/62 and rank 3 gives 1/63. Which of
  // apple and mango is nearer depends on the embedder, so only the set of ids is pinned above.
  EXPECT_DOUBLE_EQ(hits[1].score, 1.0 / 62);
  EXPECT_DOUBLE_EQ(hits[2].score, 1.0 / 63);
  EXPECT_EQ(hits[0].turn.content, "zebra");
  EXPECT_EQ(hits[0].turn.created_at, 1001);

  EXPECT_EQ(recall("zebra", 1).size(), 1u);
  // Asking for no hits is a valid request with an empty answer, not an error.
  EXPECT_TRUE(recall("zebra", 0).empty());
}

TEST_F(MemoryStoreTest, PunctuationQueryRecallsByVectorAloneAndHostileTextIsLiteral) {
  append("th", 0, "what is up or down");
  append("th", 1, "x marks");
  // The text holds no word, so build_fts_query gives no query and only vector ranks count: 1/61
  // and 1/62, where a turn first in both paths would score 2/61.
  const auto hits = recall("?!", 5);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_DOUBLE_EQ(hits[0].score, 1.0 / 61);
  EXPECT_DOUBLE_EQ(hits[1].score, 1.0 / 62);
  // Operators, quotes and parentheses are words or nothing, never syntax.
  for (const char* query : {R"(what's up? OR "x)", "NOT (", "a NEAR b", "*", "\"\""}) {
    EXPECT_TRUE(store_->recall_episodic(query, 3, {RecallScope::All{}}).has_value()) << query;
    EXPECT_TRUE(store_->search_episodic(query, 10).has_value()) << query;
  }
  // The query becomes the quoted word "or", which only "what is up or down" contains.
  EXPECT_EQ(store_->search_episodic("OR", 10).value().size(), 1u);
}

// The scope is applied to the candidate pools after they are filled, so a matching turn can be
// crowded out. The 25 short "zebra" turns outrank the long one: pools of 20 hold none of th_far,
// while pools of 50 take in all 26 turns.
TEST_F(MemoryStoreTest, PoolDepthFollowsKAndScopeFiltersAfterward) {
  for (int i = 0; i < 25; ++i) append("th_many", i, "zebra");
  const auto far = append("th_far", 0, "zebra apple mango kiwi pear plum fig lime");
  const RecallScope far_only{RecallScope::Conversation{protocol::ThreadId("th_far")}};
  EXPECT_TRUE(recall("zebra", 3, far_only).empty());                                // pools of 20
  EXPECT_EQ(ids(recall("zebra", 10, far_only)), (std::vector<std::int64_t>{far}));  // of 50
  EXPECT_EQ(recall("zebra", 10).size(), 10u);
}

TEST_F(MemoryStoreTest, Scopes) {
  const auto global = append("th_1", 0, "tea time");
  const auto work = append("th_2", 0, "tea at work", "work");
  const auto home = append("th_3", 0, "tea at home", "home");
  // Compares as a set, because the scopes decide which turns come back and their order is beside
  // the point here.
  auto scoped = [&](const RecallScope& scope) {
    auto found = ids(recall("tea", 10, scope));
    return std::set<std::int64_t>(found.begin(), found.end());
  };
  using Ids = std::set<std::int64_t>;
  EXPECT_EQ(scoped({RecallScope::All{}}), (Ids{global, work, home}));
  EXPECT_EQ(scoped({RecallScope::Conversation{protocol::ThreadId("th_2")}}), (Ids{work}));
  EXPECT_EQ(scoped({RecallScope::Project{"home"}}), (Ids{home}));
  // ProjectOrGlobal adds the turns without a project to those of the named one. With no name, only
  // the turns without a project are left.
  EXPECT_EQ(scoped({RecallScope::ProjectOrGlobal{"work"}}), (Ids{global, work}));
  EXPECT_EQ(scoped({RecallScope::ProjectOrGlobal{std::nullopt}}), (Ids{global}));
  // The slug is compared as a plain value, so SQL inside it is just a project name that no turn
  // has.
  EXPECT_EQ(scoped({RecallScope::Project{"x' OR 1=1 --"}}), Ids{});
}

TEST_F(MemoryStoreTest, SearchSnippetsSkipArchivedSessions) {
  exec(*db_,
       "INSERT INTO session_index (thread_id, path, created_at, updated_at, title, source, "
       "archived) VALUES ('th_open', 'p', 1, 1, 'Open one', 'chat', 0), "
       "('th_gone', 'p', 1, 1, 'Gone', 'chat', 1)");
  // These appends read the clock as 1001 to 1004 in this order, which is where the 1003 of the
  // th_loose hit comes from.
  append("th_open", 0, "the quarterly budget review");
  append("th_gone", 0, "budget in an archived thread");
  append("th_loose", 3, "a budget without a session row");
  append("th_open", 1,
         "one two three four five six seven eight nine ten eleven twelve budget thirteen "
         "fourteen fifteen sixteen seventeen eighteen");
  // A limit of -1 means no limit, as in SQLite. Of the four turns with the word, the archived one
  // drops out, while the thread without a session row counts as open.
  auto hits = store_->search_episodic("Budget", -1).value();
  ASSERT_EQ(hits.size(), 3u);
  std::set<std::string> threads;
  for (const auto& hit : hits) threads.insert(hit.conversation_id.str());
  EXPECT_EQ(threads, (std::set<std::string>{"th_open", "th_loose"}));
  for (const auto& hit : hits) {
    if (hit.conversation_id == protocol::ThreadId("th_loose")) {
      // A turn shorter than the snippet window comes back whole and without an ellipsis. Without a
      // session row there is no title.
      EXPECT_EQ(hit, (EpisodicSearchHit{protocol::ThreadId("th_loose"), 3, "user", 1003,
                                        "a budget without a session row", std::nullopt}));
    } else if (hit.turn_index == 1) {
      EXPECT_EQ(hit.title, "Open one");
      // This turn has 19 words, more than the snippet holds, so it is cut around the match and the
      // cut is marked.
      EXPECT_NE(hit.snippet.find("…"), std::string::npos) << hit.snippet;
      EXPECT_NE(hit.snippet.find("budget"), std::string::npos) << hit.snippet;
    }
  }
  EXPECT_EQ(store_->search_episodic("budget", 1).value().size(), 1u);
  // Text without a word makes no query and is answered with no hits, not with an error.
  EXPECT_TRUE(store_->search_episodic("...", 10).value().empty());
}

// The search as one statement with FTS5's own snippet, under the lock: what
// every search answered before it read on a reader of its own with the
// bounded snippet.
std::vector<std::string> searched_with_fts5_snippet(const storage::Db& db,
                                                    const std::string& fts_query,
                                                    std::int64_t limit) {
  std::vector<std::string> found;
  db.with_connection([&](sqlite3* connection) {
    // The snippet arguments ask for column 0, no marks around matches, "…" where text is cut, and
    // at most 12 tokens. Ordering by rank puts the best match first.
    auto statement = storage::Statement::prepare(
        connection,
        "SELECT e.conversation_id, e.turn_index, e.role, e.created_at, "
        "snippet(episodic_turns_fts, 0, '', '', '…', 12), s.title "
        "FROM episodic_turns_fts JOIN episodic_turns e ON e.id = episodic_turns_fts.rowid "
        "LEFT JOIN session_index s ON s.thread_id = e.conversation_id "
        "WHERE episodic_turns_fts MATCH ?1 AND COALESCE(s.archived, 0) = 0 "
        "ORDER BY rank LIMIT ?2");
    // A failed ASSERT only leaves this lambda, after which the function returns an empty list. The
    // caller's check that the list is not empty then fails too.
    ASSERT_TRUE(statement.has_value());
    ASSERT_TRUE(statement->bind_all(fts_query, limit).has_value());
    // A step that fails reads as the end of the rows, so an error would show up as missing rows in
    // the comparison.
    while (statement->step().value_or(false)) {
      std::string row;
      for (int column = 0; column < 6; ++column) {
        // A null column becomes the text NULL, which keeps a missing title apart from an empty
        // one.
        row += statement->shown_text(column).value_or("NULL") + "|";
      }
      found.push_back(row);
    }
  });
  return found;
}

// Formats hits just as the reference query formats its rows, with the same six columns in the same
// order and a bar after each, so the two lists compare as plain strings. A change to one format
// needs the same change in the other.
std::vector<std::string> shown(const std::vector<EpisodicSearchHit>& hits) {
  std::vector<std::string> rows;
  rows.reserve(hits.size());
  for (const auto& hit : hits) {
    rows.push_back(hit.conversation_id.str() + "|" + std::to_string(hit.turn_index) + "|" +
                   hit.role + "|" + std::to_string(hit.created_at) + "|" + hit.snippet + "|" +
                   hit.title.value_or("NULL") + "|");
  }
  return rows;
}

TEST_F(MemoryStoreTest, SearchAnswersWhatTheSingleStatementWithFts5sSnippetAnswered) {
  exec(*db_,
       "INSERT INTO session_index (thread_id, path, created_at, updated_at, title, source, "
       "archived) VALUES ('th_a', 'p', 1, 1, 'Plans', 'chat', 0), "
       "('th_b', 'p', 1, 1, 'Old', 'chat', 1)");
  // A long turn with the searched words in every piece, so the snippet has many places to start.
  // Pieces 0, 5, 10 and so on end a sentence with ". Then: "; the others run on with a comma.
  std::string long_turn;
  for (int i = 0; i < 400; ++i) {
    long_turn += "the harbour plan for week " + std::to_string(i) + (i % 5 ? ", " : ". Then: ");
  }
  append("th_a", 0, "Harbour plan: the boats leave at dawn.");
  append("th_a", 1, long_turn);
  append("th_b", 0, "the harbour in an archived thread");
  append("th_c", 2, "plans for the week, and a word on the harbour master");
  append("th_c", 3, "nothing to see");
  // The limits cover a roomy one, one that cuts and none at all: "week, dawn!" matches three turns
  // outside the archived thread, of which 2 are kept, and -1 is unlimited.
  for (const auto& [query, limit] : std::vector<std::pair<std::string, std::int64_t>>{
           {"harbour", 20}, {"the harbour plan", 20}, {"week, dawn!", 2}, {"master", -1}}) {
    const auto hits = store_->search_episodic(query, limit);
    ASSERT_TRUE(hits.has_value()) << hits.error().to_string();
    // The reference gets its query from build_fts_query, so both sides look for the same words and
    // only the way of answering differs.
    const auto fts_query = build_fts_query(query);
    if (!fts_query) FAIL() << "no query for " << query;
    const auto before = searched_with_fts5_snippet(*db_, *fts_query, limit);
    // Two empty lists would compare equal and prove nothing, so the reference has to find
    // something.
    EXPECT_FALSE(before.empty()) << query;
    EXPECT_EQ(shown(*hits), before) << query;
  }
}

TEST_F(MemoryStoreTest, ASearchPastItsTimeBudgetAnswersThatItTookTooLong) {
  append("th_a", 0, "the harbour plan");
  append("th_a", 1, "the harbour master");
  // No time at all: the first look at the clock, before the first snippet,
  // finds the budget spent.
  store_->set_search_budget(storage::ReadBudget{std::chrono::milliseconds(0)});
  const auto late = store_->search_episodic("harbour", 20);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error(), Error::internal("search took too long")) << late.error().to_string();
  // A search that finds nothing to weigh is answered within any budget.
  EXPECT_TRUE(store_->search_episodic("absent", 20).value().empty());

  // The new budget replaces the old one on the same store, and the search that ran out of time now
  // returns both turns.
  store_->set_search_budget(storage::ReadBudget{std::chrono::minutes(1)});
  EXPECT_EQ(store_->search_episodic("harbour", 20).value().size(), 2u);
}

TEST_F(MemoryStoreTest, SemanticWritesAndUpdates) {
  SemanticMemory fact;
  fact.kind = "fact";
  fact.subject = "tea";
  fact.evidence_turn_ids = {4, 17};
  fact.source = "model";
  const auto id = store_->write_semantic(fact).value();
  // The fact has no text and only a subject, so its embedding is expected to be that of "tea"
  // alone.
  const auto tea_blob = embeddings::f32_to_blob(embeddings::StubEmbedder().encode("tea"));
  EXPECT_EQ(rows(*db_,
                 "SELECT kind, subject, text, evidence_turn_ids, created_at, updated_at, "
                 "source FROM memories"),
            (Rows{"fact|tea|NULL|[4,17]|1001|1001|model"}));
  // Reads the blob as bytes for an exact comparison. TRY hands a failure out of the lambda, and a
  // table without rows becomes an error instead of an empty blob.
  const auto stored_blob = db_->with_connection(
      [&](sqlite3* connection) -> std::expected<std::vector<std::uint8_t>, Error> {
        auto statement =
            TRY(storage::Statement::prepare(connection, "SELECT embedding FROM memories"));
        if (!TRY(statement.step())) return std::unexpected(Error::not_found("no memory row"));
        return statement.blob(0);
      });
  ASSERT_TRUE(stored_blob.has_value()) << stored_blob.error().to_string();
  EXPECT_EQ(*stored_blob, tea_blob);

  // With no text and no subject, predicate or object there is nothing to embed: the embedding
  // stays NULL and no vector row is added, so the count remains 1 for two memories.
  SemanticMemory empty;
  empty.kind = "note";
  empty.source = "file";
  store_->write_semantic(empty).value();
  EXPECT_EQ(rows(*db_, "SELECT COUNT(*) FROM memories_vec"), (Rows{"1"}));
  EXPECT_EQ(rows(*db_, "SELECT embedding IS NULL, evidence_turn_ids FROM memories WHERE id = 2"),
            (Rows{"1|[]"}));

  // Absent fields of an update leave their columns alone. Only the confidence changes here; the
  // two writes took 1001 and 1002, so updated_at becomes 1003, and the embedding is still there.
  ASSERT_TRUE(store_->update_semantic(id, {std::nullopt, 0.5, std::nullopt}).has_value());
  EXPECT_EQ(rows(*db_,
                 "SELECT text, confidence, updated_at, length(embedding) FROM memories "
                 "WHERE id = " +
                     std::to_string(id)),
            (Rows{"NULL|0.5|1003|1536"}));
  ASSERT_TRUE(store_->update_semantic(id, {"oolong", std::nullopt, "p"}).has_value());
  EXPECT_EQ(rows(*db_, "SELECT text, project_slug FROM memories WHERE id = 1"), (Rows{"oolong|p"}));
  // Updating an id without a row succeeds and changes nothing a caller could notice, so success
  // does not prove that the row exists.
  EXPECT_TRUE(store_->update_semantic(999, {"x", std::nullopt, std::nullopt}).has_value());

  ASSERT_TRUE(store_->set_surfaced_path(id, "/v/memory/a.md").has_value());
  EXPECT_EQ(store_->id_for_surfaced_path("/v/memory/a.md").value(), id);
  // An unknown path is a successful answer holding no id. SurfacingManager relies on this to tell
  // a new file from a store error.
  EXPECT_EQ(store_->id_for_surfaced_path("/v/other.md").value(), std::nullopt);
}

TEST_F(MemoryStoreTest, ConversationIndexesAndSpaces) {
  EXPECT_EQ(store_->next_episodic_index(protocol::ThreadId("th")).value(), 0);
  EXPECT_EQ(store_->episodic_ingestion_state(protocol::ThreadId("th")).value(),
            (EpisodicIngestionState{0, false}));
  append("th", 0, "a", "space-a", "backfill");
  append("th", 4, "b", std::nullopt, "backfill");
  // The next index is the highest one plus one, not the number of turns: indexes 0 and 4 give 5,
  // though only two turns exist.
  EXPECT_EQ(store_->next_episodic_index(protocol::ThreadId("th")).value(), 5);
  // The flag stays false while the thread holds nothing but backfilled turns; it is true further
  // down, once a live and a proactive turn have been added.
  EXPECT_EQ(store_->episodic_ingestion_state(protocol::ThreadId("th")).value(),
            (EpisodicIngestionState{5, false}));
  // The backfilled turn at index 0 has a project, but backfilled turns do not decide the latest
  // space.
  EXPECT_EQ(store_->latest_episodic_space(protocol::ThreadId("th")).value(), std::nullopt);
  append("th", 5, "c", "space-b");
  append("th", 6, "notice", "space-c", "proactive");
  // The proactive turn at index 6 is newer but passed over, so the live turn at index 5 decides.
  EXPECT_EQ(store_->latest_episodic_space(protocol::ThreadId("th")).value(), "space-b");
  EXPECT_EQ(store_->episodic_ingestion_state(protocol::ThreadId("th")).value(),
            (EpisodicIngestionState{7, true}));
  EXPECT_EQ(store_->latest_episodic_space(protocol::ThreadId("none")).value(), std::nullopt);
}

// Scores are matched by id, not by position: the only score belongs to id 9, the second candidate.
// Candidate 7 has none, yet it stays in its place with 0.0.
TEST_F(MemoryStoreTest, RecallHitsPairScoresByRowId) {
  std::vector<EpisodicCandidateRow> candidates(2);
  candidates[0].id = 7;
  candidates[1].id = 9;
  const auto hits = collect_recall_hits(candidates, {{9, 0.25}});
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].turn.id, 7);
  EXPECT_EQ(hits[0].score, 0.0);
  EXPECT_EQ(hits[1].score, 0.25);
}

TEST_F(MemoryStoreTest, BackfillMarker) {
  EXPECT_EQ(episodic_backfill_done(*db_).value(), std::nullopt);
  exec(*db_, "INSERT INTO app_state (key, value) VALUES ('episodic_backfill_v1', 'partial')");
  // The stored value is returned as it is, so a caller must look at the value and not just at
  // whether there is one.
  EXPECT_EQ(episodic_backfill_done(*db_).value(), "partial");
  ASSERT_TRUE(mark_episodic_backfill_done(*db_).has_value());
  // Marking twice must succeed and leave a single row, with "done" written over the earlier
  // "partial".
  ASSERT_TRUE(mark_episodic_backfill_done(*db_).has_value());
  EXPECT_EQ(rows(*db_, "SELECT value FROM app_state WHERE key = 'episodic_backfill_v1'"),
            (Rows{"done"}));
}

}  // namespace
}  // namespace tavolen::core::memory
