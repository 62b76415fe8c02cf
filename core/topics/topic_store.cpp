/*
 * Runs each operation inside `with_connection`: reads prepare a statement, bind its values, step
 * it and map the rows, while writes go through `run_statement`. A lookup that finds no row gives
 * an empty optional or vector, and an error is kept for a statement or column that fails. Segments
 * tie threads to topics, and their live flag is set by the upsert and turned off by the two clear
 * operations, which callers must combine themselves.
 */
#include "core/topics/topic_store.h"

#include <string>

#include "base/try.h"
#include "core/storage/statement.h"

namespace tavolen::core::topics {

using storage::Statement;

namespace {

// Runs a write and reports whether it changed at least one row.
template <class... Values>
std::expected<bool, Error> run_counting(sqlite3* connection, std::string_view sql,
                                        const Values&... values) {
  TRY(storage::run_statement(connection, sql, values...));
  // The count belongs to the latest write on the connection, so it is read before anything else
  // can run there. SQLite counts a matched row even when the new values equal the old ones.
  return storage::changed_rows(connection) > 0;
}

// Reads every row of a bound statement with `read`; the first unreadable row
// fails the whole read.
template <class Read>
auto read_all(Statement& statement, Read read)
    -> std::expected<std::vector<typename std::invoke_result_t<Read, Statement&>::value_type>,
                     Error> {
  // The element type comes from the `std::expected` that `read` returns, so the same helper serves
  // topics, facts, thread ids and conversations.
  std::vector<typename std::invoke_result_t<Read, Statement&>::value_type> rows;
  while (TRY(statement.step())) rows.push_back(TRY(read(statement)));
  return rows;
}

// Splices in `kTopicColumns` so that the column order matches `Topic::from_row`. `rest` becomes
// part of the SQL text, so it must be fixed text with placeholders; values belong in `bind_all`.
std::string topic_select(std::string_view rest) {
  return "SELECT " + std::string(kTopicColumns) + " FROM topics " + std::string(rest);
}

}  // namespace

std::expected<std::optional<std::int64_t>, Error> TopicStore::select_active_topic_by_title(
    std::string_view title) const {
  return db_.with_connection(
      [&](sqlite3* connection) -> std::expected<std::optional<std::int64_t>, Error> {
        // Titles are not treated as unique: with "Budget" as id 3 and "budget" as id 8, both
        // active, the answer is 3. NOCASE folds only ASCII letters, and surrounding blanks still
        // count.
        auto statement = TRY(Statement::prepare(
            connection,
            "SELECT id FROM topics WHERE status = 'active' AND title = ?1 COLLATE NOCASE "
            "ORDER BY id ASC LIMIT 1"));
        TRY(statement.bind_all(title));
        if (!TRY(statement.step())) return std::nullopt;
        return TRY(statement.integer(0));
      });
}

std::expected<std::vector<Topic>, Error> TopicStore::select_top_topic_rows(
    std::uint32_t limit) const {
  return db_.with_connection([&](sqlite3* connection) -> std::expected<std::vector<Topic>, Error> {
    // `recall_strength IS NULL` is 0 for ranked topics and 1 for unranked ones. Id 4 with 2.0, id
    // 7 with NULL and id 9 with 2.0 therefore come back as 9, 4, 7.
    auto statement = TRY(Statement::prepare(
        connection, topic_select("WHERE status = 'active' ORDER BY recall_strength IS NULL, "
                                 "recall_strength DESC, id DESC LIMIT ?1")));
    // Widening to 64 bits keeps large limits positive; SQLite takes a negative LIMIT as no limit
    // at all. A limit of 0 gives an empty list.
    TRY(statement.bind_all(static_cast<std::int64_t>(limit)));
    return read_all(statement, [](Statement& row) { return Topic::from_row(row); });
  });
}

std::expected<std::optional<Topic>, Error> TopicStore::select_topic_by_id(std::int64_t id) const {
  return db_.with_connection(
      [&](sqlite3* connection) -> std::expected<std::optional<Topic>, Error> {
        // There is no status filter, so dormant topics are found too.
        auto statement = TRY(Statement::prepare(connection, topic_select("WHERE id = ?1")));
        TRY(statement.bind_all(id));
        if (!TRY(statement.step())) return std::nullopt;
        return TRY(Topic::from_row(statement));
      });
}

std::expected<std::int64_t, Error> TopicStore::insert_topic_row(std::string_view title) const {
  return db_.with_connection([&](sqlite3* connection) -> std::expected<std::int64_t, Error> {
    // Only the title is given; the other columns take the defaults of the table.
    TRY(storage::run_statement(connection, "INSERT INTO topics (title) VALUES (?1)", title));
    // Read under the same hold of the lock, so no other insert comes between.
    return storage::last_insert_row_id(connection);
  });
}

std::expected<void, Error> TopicStore::bump_topic_recall(std::int64_t id) const {
  return db_.with_connection([&](sqlite3* connection) {
    // NULL + 1.0 would stay NULL in SQL, hence the COALESCE: an unranked topic goes to 1.0, then
    // to 2.0 on the next call. An id that matches no topic changes nothing and still counts as
    // success.
    return storage::run_statement(connection,
                                  "UPDATE topics SET recall_strength = COALESCE(recall_strength, "
                                  "0.0) + ?2, status = 'active' WHERE id = ?1",
                                  id, 1.0);
  });
}

std::expected<void, Error> TopicStore::mark_topic_dirty(std::int64_t id) const {
  return db_.with_connection([&](sqlite3* connection) {
    // This class only ever sets the flag. As with the recall update, an unknown id is not
    // reported.
    return storage::run_statement(connection, "UPDATE topics SET dirty = 1 WHERE id = ?1", id);
  });
}

std::expected<void, Error> TopicStore::upsert_topic_segment(std::int64_t topic_id,
                                                            const protocol::ThreadId& thread_id,
                                                            bool live) const {
  return db_.with_connection([&](sqlite3* connection) {
    // For a pair already stored only `live` changes. The row is updated in place and keeps its
    // rowid, on which the order in `select_topic_thread_ids` depends. Other segments of the topic
    // or thread keep their own live flag.
    return storage::run_statement(
        connection,
        "INSERT INTO topic_segments (topic_id, thread_id, live) VALUES (?1, ?2, ?3) "
        "ON CONFLICT(topic_id, thread_id) DO UPDATE SET live = excluded.live",
        topic_id, thread_id, std::int64_t{live ? 1 : 0});
  });
}

std::expected<void, Error> TopicStore::clear_live_segments_of_topic(std::int64_t topic_id) const {
  return db_.with_connection([&](sqlite3* connection) {
    // The segments themselves stay, so the topic keeps its threads and only loses its live one.
    return storage::run_statement(
        connection, "UPDATE topic_segments SET live = 0 WHERE topic_id = ?1", topic_id);
  });
}

std::expected<void, Error> TopicStore::clear_live_segments_of_thread(
    const protocol::ThreadId& thread_id) const {
  return db_.with_connection([&](sqlite3* connection) {
    // Covers the thread's segments in every topic, where `clear_live_segments_of_topic` covers one
    // topic across its threads.
    return storage::run_statement(
        connection, "UPDATE topic_segments SET live = 0 WHERE thread_id = ?1", thread_id);
  });
}

std::expected<std::vector<protocol::ThreadId>, Error> TopicStore::select_topic_thread_ids(
    std::int64_t topic_id) const {
  return db_.with_connection(
      [&](sqlite3* connection) -> std::expected<std::vector<protocol::ThreadId>, Error> {
        // Live and past segments are both listed; a topic without segments gives an empty vector.
        auto statement = TRY(Statement::prepare(
            connection,
            "SELECT thread_id FROM topic_segments WHERE topic_id = ?1 ORDER BY rowid ASC"));
        TRY(statement.bind_all(topic_id));
        return read_all(statement, [](Statement& row) -> std::expected<protocol::ThreadId, Error> {
          return protocol::ThreadId(TRY(row.text(0)));
        });
      });
}

std::expected<std::optional<protocol::ThreadId>, Error> TopicStore::select_live_topic_thread(
    std::int64_t topic_id) const {
  return db_.with_connection(
      [&](sqlite3* connection) -> std::expected<std::optional<protocol::ThreadId>, Error> {
        // Without an ORDER BY the result is well defined only while the topic has at most one live
        // segment.
        auto statement = TRY(Statement::prepare(
            connection,
            "SELECT thread_id FROM topic_segments WHERE topic_id = ?1 AND live = 1 LIMIT 1"));
        TRY(statement.bind_all(topic_id));
        if (!TRY(statement.step())) return std::nullopt;
        return protocol::ThreadId(TRY(statement.text(0)));
      });
}

std::expected<std::optional<std::int64_t>, Error> TopicStore::select_topic_of_thread(
    const protocol::ThreadId& thread_id) const {
  return db_.with_connection(
      [&](sqlite3* connection) -> std::expected<std::optional<std::int64_t>, Error> {
        // `live` is 1 or 0, so descending order puts live segments first. With topic 3 live and
        // topic 9 not, the answer is 3; with neither live it is 9. Seeding uses the empty result
        // to tell that a conversation is still unattached.
        auto statement =
            TRY(Statement::prepare(connection,
                                   "SELECT topic_id FROM topic_segments WHERE thread_id = ?1 "
                                   "ORDER BY live DESC, topic_id DESC LIMIT 1"));
        TRY(statement.bind_all(thread_id));
        if (!TRY(statement.step())) return std::nullopt;
        return TRY(statement.integer(0));
      });
}

std::expected<std::vector<TopicFact>, Error> TopicStore::select_topic_fact_rows(
    std::int64_t topic_id, bool include_superseded) const {
  return db_.with_connection(
      [&](sqlite3* connection) -> std::expected<std::vector<TopicFact>, Error> {
        // Binding ?2 as 1 makes the bracket true for every fact of the topic; binding 0 leaves
        // only those with no `superseded_by`. The column order must match `TopicFact::from_row`.
        auto statement = TRY(Statement::prepare(
            connection,
            "SELECT id, topic_id, kind, text, evidence_seq, valid_at, superseded_by, user_edited "
            "FROM topic_facts WHERE topic_id = ?1 AND (?2 OR superseded_by IS NULL) "
            "ORDER BY id ASC"));
        TRY(statement.bind_all(topic_id, std::int64_t{include_superseded ? 1 : 0}));
        return read_all(statement, [](Statement& row) { return TopicFact::from_row(row); });
      });
}

std::expected<bool, Error> TopicStore::supersede_topic_fact(std::int64_t fact_id) const {
  return db_.with_connection([&](sqlite3* connection) {
    // Pointing the fact at itself makes `superseded_by` non-NULL, which hides it from the default
    // read while the row remains. A second call matches the same row and returns true again.
    return run_counting(connection,
                        "UPDATE topic_facts SET superseded_by = id, user_edited = 1 WHERE id = ?1",
                        fact_id);
  });
}

std::expected<bool, Error> TopicStore::edit_topic_fact_text(std::int64_t fact_id,
                                                            std::string_view text) const {
  return db_.with_connection([&](sqlite3* connection) {
    // `superseded_by` is left as it is, so editing a deleted fact does not bring it back.
    return run_counting(connection,
                        "UPDATE topic_facts SET text = ?2, user_edited = 1 WHERE id = ?1", fact_id,
                        text);
  });
}

std::expected<std::vector<LegacyConversationRow>, Error> TopicStore::select_legacy_conversations()
    const {
  return db_.with_connection([&](sqlite3* connection)
                                 -> std::expected<std::vector<LegacyConversationRow>, Error> {
    // The LEFT JOIN keeps conversations without turns, and COUNT(e.id) gives 0 for them because it
    // ignores NULL. COUNT(*) would give 1, and `seed_topics` would no longer skip them.
    auto statement =
        TRY(Statement::prepare(connection,
                               "SELECT i.thread_id, i.title, COUNT(e.id) FROM session_index i "
                               "LEFT JOIN episodic_turns e ON e.conversation_id = i.thread_id "
                               "WHERE i.archived = 0 AND i.fork_of IS NULL GROUP BY i.thread_id "
                               "ORDER BY i.created_at ASC"));
    return read_all(statement, [](Statement& row) -> std::expected<LegacyConversationRow, Error> {
      LegacyConversationRow conversation;
      conversation.thread_id = protocol::ThreadId(TRY(row.text(0)));
      conversation.title = TRY(row.optional_text(1));
      conversation.turn_count = TRY(row.integer(2));
      return conversation;
    });
  });
}

}  // namespace tavolen::core::topics
