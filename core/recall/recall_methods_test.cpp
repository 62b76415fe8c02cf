// The recall bodies on stores built by hand: title scoring, the answers
// without the stores recall reads, and fact edits.

#include "core/recall/recall_methods.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/embeddings/embedder.h"
#include "core/memory/memory_store.h"
#include "core/testing/db_fixture.h"
#include "core/testing/read_then_answer.h"
#include "core/topics/topic_store.h"
#include "testing/temp_dir.h"

namespace tavolen::core::recall {
namespace {

using jsonrpc::Value;

// The cases are written in lower case because the function compares bytes as given. "ta" in "tax"
// scores despite the short title, since the length limit guards only a title found inside the
// query; "plans" against itself passes for the same reason.
TEST(RecallTitleScore, TitleHoldsQueryOrALongTitleIsInTheQuery) {
  const struct {
    std::string query;
    std::string title;
    int score;
  } cases[] = {
      {"ta", "tax", kRecallTitleScore},
      {"tax return documents", "tax", 0},  // a title of 3 bytes matches too easily
      {"notes on quarterly review please", "quarterly review", kRecallTitleScore},
      {"my garden", "garden", kRecallTitleScore},  // 6 bytes is long enough
      {"my plans", "plans", 0},                    // 5 bytes is not
      {"plans", "plans", kRecallTitleScore},
      {"budget", "quarterly review", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recall_title_score(c.query, c.title), c.score) << c.query << " / " << c.title;
  }
}

// Starts with the session index alone and leaves the other stores null, so each test adds just the
// stores it is about and the rest act as missing.
class RecallBodies : public ::testing::Test {
 protected:
  RecallBodies() {
    auto db = storage::Db::open(temp_.path() / "tavolen.db");
    EXPECT_TRUE(db.has_value());
    db_ = std::make_unique<storage::Db>(*db);
    deps_ = std::make_unique<RecallDeps>(RecallDeps{.sessions = storage::SessionIndex(*db_),
                                                    .memory = nullptr,
                                                    .stream = nullptr,
                                                    .topics = nullptr});
  }

  // The JSON is read into the parameter record first, so the tests exercise the field names too.
  server::RequestResult query(const Value& params) {
    return testing::read_then_answer<protocol::RecallQueryParams>(
        params, [&](const auto& record) { return recall_query(*deps_, record); });
  }
  server::RequestResult edit(const Value& params) {
    return testing::read_then_answer<protocol::RecallFactEditParams>(
        params, [&](const auto& record) { return recall_fact_edit(*deps_, record); });
  }

  // Builds a new store object on each call, over the same database and vault path, so a turn
  // appended through one object can be found through another.
  std::shared_ptr<memory::SqliteMemoryStore> memory_store() const {
    return std::make_shared<memory::SqliteMemoryStore>(
        *db_, std::make_shared<embeddings::StubEmbedder>(), temp_.path() / "vault");
  }

  // Members are destroyed in reverse order, so the database handle goes before the directory that
  // holds its file.
  tavolen::testing::TempDir temp_;
  std::unique_ptr<storage::Db> db_;
  std::unique_ptr<RecallDeps> deps_;
};

TEST_F(RecallBodies, WithoutTheStoresItReadsNothingIsKnown) {
  // A topic that one hit and its title pick (2 + 3).
  const topics::TopicStore topics(*db_);
  const auto id = topics.insert_topic_row("Garden");
  ASSERT_TRUE(id);
  ASSERT_TRUE(topics.upsert_topic_segment(*id, protocol::ThreadId("th-g"), true));
  // The summary is required: recall gives no answer for a winning topic without one. The fact is
  // there to be counted below.
  storage::testing_support::exec(
      *db_, "UPDATE topics SET summary = 's' WHERE id = " + std::to_string(*id) +
                "; INSERT INTO topic_facts (topic_id, kind, text, evidence_seq) VALUES (" +
                std::to_string(*id) + ", 'name', 'Rosa', 1)");
  // The turn uses the thread of the segment above, which is how its hit can vote for the topic.
  ASSERT_TRUE(memory_store()->append_episodic(memory::EpisodicTurn::make(
      protocol::ThreadId("th-g"), 0, "user", "the garden again", "live")));
  // The whole object is compared, so empty fallback hits must be left out of the JSON.
  const Value none{{"kind", "none"}};
  EXPECT_EQ(query(Value{{"query", "garden"}}), none);  // neither store
  deps_->topics = std::make_shared<topics::TopicStore>(*db_);
  EXPECT_EQ(query(Value{{"query", "garden"}}), none);  // no episodic memory
  deps_->memory = memory_store();
  // Both stores are present by now, so the blank query alone explains the result.
  EXPECT_EQ(query(Value{{"query", " \t\n "}}), none);  // nothing to ask after trimming
  // The title "garden" has 6 bytes, just enough to match inside the longer query.
  const auto answered = query(Value{{"query", "  my garden \n"}});
  ASSERT_TRUE(answered);
  EXPECT_EQ((*answered)["kind"], "answer") << *answered;
  EXPECT_EQ((*answered)["topicId"], *id);
  EXPECT_EQ((*answered)["facts"].size(), 1u);
  EXPECT_FALSE(answered->contains("sources"));  // no stream store
}

// The request itself is complete, which leaves the missing store as the one reason to refuse it.
TEST_F(RecallBodies, FactEditsNeedTheTopicStore) {
  const auto refused = edit(Value{{"factId", 1}, {"delete", true}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, jsonrpc::JsonRpcErrorObject::kInternalError);
  EXPECT_EQ(refused.error().message, "no topic store");
}

}  // namespace
}  // namespace tavolen::core::recall
