/*
 * Runs `seed_topics` on a fresh database for each test and compares the report with the rows left
 * in the tables. The tests cover a full run and its repeat, a run resumed from partial state,
 * stored pool ids that cannot be used, and a failure before the marker is written.
 */
#include "core/topics/seed.h"

#include <gtest/gtest.h>

#include "core/testing/db_fixture.h"

namespace tavolen::core::topics {
namespace {

using storage::testing_support::exec;
using storage::testing_support::FreshDbTest;
using storage::testing_support::rows;
using Rows = std::vector<std::string>;

class SeedTopicsTest : public FreshDbTest {
 protected:
  // A conversation with `turns` episodic turns; `title` is SQL (NULL or a quoted text).
  void conversation(const std::string& id, int created, const std::string& title, int turns) {
    // `title` is spliced in unquoted so that a test can pass NULL; a text title therefore has to
    // bring its own single quotes.
    exec(*db_,
         "INSERT INTO session_index (thread_id, path, created_at, updated_at, title, "
         "source) VALUES ('" +
             id + "', 'p', " + std::to_string(created) + ", 0, " + title + ", 'chat')");
    for (int i = 0; i < turns; ++i) {
      exec(*db_,
           "INSERT INTO episodic_turns (conversation_id, turn_index, role, content, "
           "created_at, source) VALUES ('" +
               id + "', " + std::to_string(i) + ", 'user', 'x', 0, 'live')");
    }
  }
};

TEST_F(SeedTopicsTest, SeedsOnceWithTitledTopicsAndOnePool) {
  // The four rows take the different branches: a title that needs trimming, no title, a title of
  // blanks only that counts as untitled, and a titled conversation without turns. That makes 1
  // topic, 2 pooled and 1 skipped.
  conversation("th_1", 1, "'  Budget  '", 2);
  conversation("th_2", 2, "NULL", 1);
  conversation("th_3", 3, "'   '", 1);
  conversation("th_4", 4, "'Empty'", 0);
  const auto report = seed_topics(*db_);
  ASSERT_TRUE(report.has_value()) << report.error().to_string();
  EXPECT_EQ(*report, (TopicSeedReport{.topics = 1, .pooled = 2, .skipped = 1}));
  // `th_1` is the oldest, so its topic gets id 1; the pool is created when `th_2` is reached and
  // gets id 2.
  EXPECT_EQ(rows(*db_, "SELECT id, title, status FROM topics ORDER BY id"),
            (Rows{"1|Budget|active", "2|Earlier conversations|active"}));
  EXPECT_EQ(rows(*db_, "SELECT topic_id, thread_id, live FROM topic_segments ORDER BY rowid"),
            (Rows{"1|th_1|0", "2|th_2|0", "2|th_3|0"}));
  EXPECT_EQ(rows(*db_,
                 "SELECT key, value FROM app_state WHERE key LIKE 'topics_seed%' "
                 "ORDER BY key"),
            (Rows{"topics_seed_pool_id|2", "topics_seed_v1|done"}));

  // The marker is set by now, so even a titled conversation with turns is left alone and the
  // report stays at zero.
  conversation("th_5", 5, "'Later'", 3);
  EXPECT_EQ(seed_topics(*db_).value(), TopicSeedReport{});
  EXPECT_EQ(rows(*db_, "SELECT COUNT(*) FROM topics"), (Rows{"2"}));
}

TEST_F(SeedTopicsTest, ResumedRunLeavesAttachedConversationsAlone) {
  conversation("th_1", 1, "'A'", 1);
  conversation("th_2", 2, "NULL", 1);
  exec(*db_, "INSERT INTO topics (title) VALUES ('mine')");
  exec(*db_, "INSERT INTO topic_segments (topic_id, thread_id, live) VALUES (1, 'th_1', 1)");
  exec(*db_, "INSERT INTO app_state (key, value) VALUES ('topics_seed_pool_id', '1')");
  // `th_1` already has a topic and is not counted, and its segment keeps live = 1 because no
  // upsert touches it. `th_2` joins topic 1, which the stored pool id names, so no topic is
  // created.
  EXPECT_EQ(seed_topics(*db_).value(), (TopicSeedReport{.topics = 0, .pooled = 1, .skipped = 0}));
  EXPECT_EQ(rows(*db_, "SELECT topic_id, thread_id, live FROM topic_segments ORDER BY rowid"),
            (Rows{"1|th_1|1", "1|th_2|0"}));
}

TEST_F(SeedTopicsTest, UnusableStoredPoolIdIsReplaced) {
  // " 1" fails because leading blanks are not skipped, "+-1" because of its second sign, and the
  // twenty nines because they exceed 64 bits.
  for (const std::string stored : {"", "abc", " 1", "+-1", "99999999999999999999"}) {
    SCOPED_TRACE(stored);
    // Segments are deleted before topics because they refer to them by foreign key.
    exec(*db_,
         "DELETE FROM topic_segments; DELETE FROM topics; DELETE FROM app_state; "
         "DELETE FROM session_index; DELETE FROM episodic_turns;");
    conversation("th_1", 1, "NULL", 1);
    exec(*db_,
         "INSERT INTO app_state (key, value) VALUES ('topics_seed_pool_id', '" + stored + "')");
    ASSERT_TRUE(seed_topics(*db_).has_value());
    const auto pool = rows(*db_, "SELECT id FROM topics WHERE title = 'Earlier conversations'");
    ASSERT_EQ(pool.size(), 1u);
    EXPECT_EQ(rows(*db_, "SELECT value FROM app_state WHERE key = 'topics_seed_pool_id'"),
              (Rows{pool[0]}));
  }
}

TEST_F(SeedTopicsTest, FailureLeavesTheMarkerUnset) {
  conversation("th_1", 1, "NULL", 1);
  // A pool id naming no topic makes the segment insert fail on its foreign key.
  exec(*db_, "INSERT INTO app_state (key, value) VALUES ('topics_seed_pool_id', '+77')");
  // "+77" parses to 77, so `pool_topic` returns it without creating a topic, and the error
  // surfaces only at the segment upsert.
  const auto report = seed_topics(*db_);
  ASSERT_FALSE(report.has_value());
  EXPECT_EQ(report.error().kind(), Error::Kind::Sqlite);
  EXPECT_EQ(rows(*db_, "SELECT COUNT(*) FROM app_state WHERE key = 'topics_seed_v1'"), (Rows{"0"}));
}

}  // namespace
}  // namespace tavolen::core::topics
