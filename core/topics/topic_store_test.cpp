/*
 * Exercises TopicStore against a real SQLite database supplied by the fixture. Tests write through
 * the store where they can and through raw SQL for states it is not asked to produce, then read
 * back through the store or with a plain SELECT. Several use literal ids such as 1 or 5, so they
 * rely on starting with empty tables whose ids count up from 1. Calling value() on a result also
 * checks for success, since it throws when the result holds an error.
 */
#include "core/topics/topic_store.h"

#include <gtest/gtest.h>

#include "core/testing/db_fixture.h"

namespace tavolen::core::topics {
namespace {

using storage::testing_support::exec;
using storage::testing_support::FreshDbTest;
using storage::testing_support::rows;

class TopicStoreTest : public FreshDbTest {
 protected:
  // Builds a new store for each call, so what one call leaves for the next can only come through
  // the database.
  TopicStore store() const { return TopicStore(*db_); }
  // A failed insert is recorded as a test failure but does not stop the test, which goes on with
  // -1 as the id.
  std::int64_t add_topic(const std::string& title) {
    auto id = store().insert_topic_row(title);
    EXPECT_TRUE(id.has_value());
    return id.value_or(-1);
  }
};

TEST_F(TopicStoreTest, NewTopicHasDefaultsAndReadsBack) {
  const auto id = add_topic("Budget");
  const auto topic = store().select_topic_by_id(id);
  ASSERT_TRUE(topic.has_value());
  // Fields not set here keep their defaults, so the comparison also covers what the insert leaves
  // alone.
  Topic expected;
  expected.id = id;
  expected.title = "Budget";
  expected.status = "active";
  EXPECT_EQ(*topic, std::optional(expected));
  // An unknown id is a successful read that holds nothing, not an error.
  EXPECT_EQ(store().select_topic_by_id(id + 100).value(), std::nullopt);
}

TEST_F(TopicStoreTest, TitleLookupIgnoresAsciiCaseOnlyAndSkipsDormant) {
  const auto first = add_topic("Café Plans");
  add_topic("café plans");
  const auto dormant = add_topic("Trip");
  exec(*db_, "UPDATE topics SET status = 'dormant' WHERE id = " + std::to_string(dormant));
  // Rows 1 and 2 both match here, as they differ only in the ASCII letters C and P; the one
  // inserted first wins. The next lookup differs in É against é, which is outside ASCII, so it
  // finds neither.
  EXPECT_EQ(store().select_active_topic_by_title("CAFé PLANS").value(), first);
  EXPECT_EQ(store().select_active_topic_by_title("CAFÉ PLANS").value(), std::nullopt);
  EXPECT_EQ(store().select_active_topic_by_title("trip").value(), std::nullopt);
}

TEST_F(TopicStoreTest, TopRowsOrderByStrengthThenNewer) {
  for (int i = 0; i < 4; ++i) add_topic("t" + std::to_string(i));
  exec(*db_,
       "UPDATE topics SET recall_strength = CASE id WHEN 1 THEN 2.0 WHEN 2 THEN NULL "
       "WHEN 3 THEN 2.0 ELSE 0.5 END");
  const auto top = store().select_top_topic_rows(10).value();
  std::vector<std::int64_t> ids;
  ids.reserve(top.size());
  for (const auto& topic : top) ids.push_back(topic.id);
  // Topics 3 and 1 tie at 2.0 and the higher id goes first, then 4 with 0.5, and 2 last because
  // its strength is NULL.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 1, 4, 2}));
  EXPECT_EQ(store().select_top_topic_rows(2).value().size(), 2u);
}

TEST_F(TopicStoreTest, BumpStartsFromZeroAndReactivates) {
  const auto id = add_topic("a");
  exec(*db_, "UPDATE topics SET status = 'dormant'");
  ASSERT_TRUE(store().bump_topic_recall(id).has_value());
  ASSERT_TRUE(store().mark_topic_dirty(id).has_value());
  // One bump from the untouched strength gives 1.0, and the two calls together leave the topic
  // active and dirty. The second bump below adds another 1.0.
  EXPECT_EQ(rows(*db_, "SELECT recall_strength, status, dirty FROM topics"),
            (std::vector<std::string>{"1.0|active|1"}));
  ASSERT_TRUE(store().bump_topic_recall(id).has_value());
  const auto bumped = store().select_topic_by_id(id);
  ASSERT_TRUE(bumped.has_value());
  const std::optional<Topic>& row = *bumped;
  if (!row) FAIL() << "the bumped topic is gone";
  EXPECT_EQ(row->recall_strength, 2.0);
}

TEST_F(TopicStoreTest, SegmentsKeepInsertionOrderAndLiveChoice) {
  const auto a = add_topic("a");
  ASSERT_TRUE(store().upsert_topic_segment(a, protocol::ThreadId("th_1"), true).has_value());
  ASSERT_TRUE(store().upsert_topic_segment(a, protocol::ThreadId("th_2"), false).has_value());
  // Upserting the same pair again adds no second entry and keeps th_1 in first place; it only
  // takes the live flag away.
  ASSERT_TRUE(store().upsert_topic_segment(a, protocol::ThreadId("th_1"), false).has_value());
  EXPECT_EQ(
      store().select_topic_thread_ids(a).value(),
      (std::vector<protocol::ThreadId>{protocol::ThreadId("th_1"), protocol::ThreadId("th_2")}));
  EXPECT_EQ(store().select_live_topic_thread(a).value(), std::nullopt);
  ASSERT_TRUE(store().upsert_topic_segment(a, protocol::ThreadId("th_2"), true).has_value());
  EXPECT_EQ(store().select_live_topic_thread(a).value(), protocol::ThreadId("th_2"));
  ASSERT_TRUE(store().clear_live_segments_of_topic(a).has_value());
  EXPECT_EQ(store().select_live_topic_thread(a).value(), std::nullopt);
  // No topic has this id, so the segment is refused with an error.
  EXPECT_FALSE(store().upsert_topic_segment(a + 50, protocol::ThreadId("th_9"), true).has_value());
}

TEST_F(TopicStoreTest, TopicOfThreadPrefersLiveThenHighest) {
  for (int i = 0; i < 5; ++i) add_topic("t");
  ASSERT_TRUE(store().upsert_topic_segment(3, protocol::ThreadId("th"), false).has_value());
  ASSERT_TRUE(store().upsert_topic_segment(5, protocol::ThreadId("th"), false).has_value());
  ASSERT_TRUE(store().upsert_topic_segment(2, protocol::ThreadId("th"), true).has_value());
  // The thread belongs to topics 3, 5 and 2. Topic 2 wins while live although its id is the
  // lowest; once no segment is live, 5 wins by id, not 2, which was written last.
  EXPECT_EQ(store().select_topic_of_thread(protocol::ThreadId("th")).value(), 2);
  ASSERT_TRUE(store().clear_live_segments_of_thread(protocol::ThreadId("th")).has_value());
  EXPECT_EQ(store().select_topic_of_thread(protocol::ThreadId("th")).value(), 5);
  EXPECT_EQ(store().select_topic_of_thread(protocol::ThreadId("other")).value(), std::nullopt);
}

TEST_F(TopicStoreTest, FactsSupersedeAndEdit) {
  const auto topic = add_topic("a");
  exec(*db_,
       "INSERT INTO topic_facts (topic_id, kind, text, evidence_seq, user_edited) VALUES "
       "(1, 'name', 'Ann', 7, 2), (1, 'date', 'May', 8, 0)");
  auto facts = store().select_topic_fact_rows(topic, false).value();
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_TRUE(facts[0].user_edited);  // any non-zero value
  EXPECT_EQ(facts[0].evidence_seq, 7);
  EXPECT_TRUE(store().supersede_topic_fact(1).value());
  // An id without a row yields false inside a successful result, so callers can tell it from a
  // database error.
  EXPECT_FALSE(store().supersede_topic_fact(99).value());
  facts = store().select_topic_fact_rows(topic, false).value();
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(facts[0].id, 2);
  facts = store().select_topic_fact_rows(topic, true).value();
  ASSERT_EQ(facts.size(), 2u);
  // The retired fact holds its own id in superseded_by, so it needs no successor to drop out of
  // the default list.
  EXPECT_EQ(facts[0].superseded_by, 1);
  EXPECT_TRUE(store().edit_topic_fact_text(2, "June").value());
  EXPECT_FALSE(store().edit_topic_fact_text(42, "x").value());
  EXPECT_EQ(rows(*db_, "SELECT text, user_edited FROM topic_facts WHERE id = 2"),
            (std::vector<std::string>{"June|1"}));
}

TEST_F(TopicStoreTest, UnreadableRowFailsTheWholeList) {
  add_topic("a");
  exec(*db_, "UPDATE topics SET title = x'00ff'");  // a blob where text belongs
  // This is the one topic in the table, so a reader that skipped bad rows would return an empty
  // list and still succeed.
  const auto top = store().select_top_topic_rows(10);
  ASSERT_FALSE(top.has_value());
  EXPECT_EQ(top.error().kind(), Error::Kind::Sqlite);
}

TEST_F(TopicStoreTest, LegacyConversationsSkipArchivedAndForks) {
  exec(*db_,
       "INSERT INTO session_index (thread_id, path, created_at, updated_at, title, source, "
       "fork_of, archived) VALUES "
       "('th_b', 'p', 2, 2, NULL, 'chat', NULL, 0), ('th_a', 'p', 1, 1, 'A', 'chat', NULL, 0), "
       "('th_c', 'p', 3, 3, 'C', 'chat', NULL, 1), ('th_d', 'p', 4, 4, 'D', 'chat', 'th_a', 0)");
  exec(*db_,
       "INSERT INTO episodic_turns (conversation_id, turn_index, role, content, created_at, "
       "source) VALUES ('th_a', 0, 'user', 'hi', 1, 'live'), ('th_a', 1, 'assistant', 'yo', 1, "
       "'live')");
  // Of the four sessions, th_c is archived and th_d is a fork. th_a comes first although inserted
  // second, with its two turns counted; th_b stays with no title and a count of 0.
  const auto found = store().select_legacy_conversations().value();
  EXPECT_EQ(found,
            (std::vector<LegacyConversationRow>{{protocol::ThreadId("th_a"), "A", 2},
                                                {protocol::ThreadId("th_b"), std::nullopt, 0}}));
}

}  // namespace
}  // namespace tavolen::core::topics
