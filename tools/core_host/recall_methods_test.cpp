// "recall/query" and "recall/factEdit" through the headless host, on a data
// directory seeded with topics, facts, sessions, episodic turns and stream
// entries while no host runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/embeddings/embedder.h"
#include "core/memory/memory_store.h"
#include "core/storage/app_state.h"
#include "core/storage/db.h"
#include "core/storage/session_index.h"
#include "core/stream/stream_store.h"
#include "core/testing/db_fixture.h"
#include "core/topics/seed.h"
#include "core/topics/topic_store.h"
#include "testing/temp_dir.h"
#include "tools/core_host/host_exchanges.h"

namespace tavolen::tools {
namespace {

using jsonrpc::Value;
using tavolen::testing::TempDir;

constexpr std::int64_t kRecallTurnTime = 42;

// One conversation of the seed: its session row (when it has one) and its
// episodic turns (index and text; even indices are the user's).
struct RecallThread {
  std::string id;
  std::optional<std::string> title;
  std::optional<std::int64_t> updated_at;  // none: no session row
  std::vector<std::pair<std::int64_t, std::string>> turns;
};

class RecallHost : public ::testing::Test {
 protected:
  std::filesystem::path data_dir() const { return temp_.path() / "data"; }

  core::storage::Db database() const {
    auto db = core::storage::Db::open(data_dir() / "tavolen.db");
    EXPECT_TRUE(db.has_value());
    return *db;
  }

  HostReplies send(
      const std::vector<std::pair<std::string, std::optional<std::string>>>& requests) {
    return send_to_host(requests, data_dir(), temp_.path());
  }

  // A topic with its threads (segments in the order given) and, when given,
  // a summary; gives its id.
  std::int64_t add_topic(const std::string& title, const std::vector<std::string>& threads,
                         const std::optional<std::string>& summary,
                         std::optional<std::int64_t> summary_ts = std::nullopt) {
    const core::topics::TopicStore topics(database());
    const auto id = topics.insert_topic_row(title);
    EXPECT_TRUE(id.has_value());
    for (const auto& thread : threads)
      EXPECT_TRUE(topics.upsert_topic_segment(*id, protocol::ThreadId(thread), false));
    if (summary) {
      core::storage::testing_support::exec(
          database(), "UPDATE topics SET summary = '" + *summary +
                          "', summary_ts = " + (summary_ts ? std::to_string(*summary_ts) : "NULL") +
                          " WHERE id = " + std::to_string(*id));
    }
    return *id;
  }

  void add_threads(const std::vector<RecallThread>& threads) {
    const auto db = database();
    core::memory::SqliteMemoryStore memory(db, std::make_shared<core::embeddings::StubEmbedder>(),
                                           data_dir() / "vault");
    memory.set_clock([] { return kRecallTurnTime; });
    for (const auto& thread : threads) {
      if (thread.updated_at) {
        ASSERT_TRUE(core::storage::SessionIndex(db).upsert(
            {protocol::ThreadId(thread.id),
             (data_dir() / "sessions" / (thread.id + ".jsonl")).string(), 1, *thread.updated_at,
             thread.title, "app", std::nullopt}));
      }
      for (const auto& [index, text] : thread.turns) {
        ASSERT_TRUE(memory.append_episodic(core::memory::EpisodicTurn::make(
            thread.id, index, index % 2 == 0 ? "user" : "assistant", text, "live")));
      }
    }
  }

  // Records a stream entry of the thread's turn; gives its seq.
  std::int64_t add_stream_entry(const std::string& thread, std::int64_t turn, std::int64_t ts) {
    const core::stream::StreamStore stream(database());
    const auto entry =
        stream.record_stream_entry(ts, "user_turn", protocol::ThreadId(thread), turn, "");
    EXPECT_TRUE(entry.has_value());
    return entry ? entry->seq : -1;
  }

  std::int64_t add_fact(std::int64_t topic, const std::string& text, std::int64_t evidence_seq,
                        bool user_edited = false) {
    core::storage::testing_support::exec(
        database(),
        "INSERT INTO topic_facts (topic_id, kind, text, evidence_seq, user_edited) VALUES (" +
            std::to_string(topic) + ", 'decision', '" + text + "', " +
            std::to_string(evidence_seq) + ", " + (user_edited ? "1" : "0") + ")");
    return core::storage::testing_support::scalar(database(), "SELECT max(id) FROM topic_facts");
  }

  // The boot seeds topics for conversations without one; these tests bring
  // their own.
  void skip_topic_seeding() {
    ASSERT_TRUE(core::storage::AppState(database()).set(core::topics::kTopicsSeedMarker, "done"));
  }

  TempDir temp_;
};

std::string recall(const std::string& query) { return json(Value{{"query", query}}); }

std::vector<std::string> hit_threads(const Value& answer) {
  std::vector<std::string> threads;
  for (const auto& hit : answer["fallbackHits"]) threads.push_back(hit["threadId"]);
  std::sort(threads.begin(), threads.end());
  return threads;
}

TEST_F(RecallHost, ScoresTopicsAndAnswersTheWinnerOrTheRawHits) {
  std::filesystem::create_directories(data_dir());
  skip_topic_seeding();
  // The launch topic's facts come from seven turns of th-l1 and one turn of
  // th-l2 that episodic memory does not hold; the first turn is longer than
  // a snippet.
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "\u00e9";
  RecallThread launch_one{"th-l1", "Launch chat", 2000, {{0, "what's the plan for launch day"}}};
  launch_one.turns.emplace_back(1, accents);
  for (int k = 2; k <= 7; ++k) launch_one.turns.emplace_back(k, "launch note " + std::to_string(k));
  add_threads({
      launch_one,
      {"th-l2", std::nullopt, 5000, {{1, "the plan needs a date"}}},
      {"th-g1", "Garden chat", 1500, {{0, "tomatoes are doing well"}}},
      {"th-t1", "Tax chat", 100, {{0, "tax forms are due"}}},
      {"th-t2", std::nullopt, 100, {{1, "tax office called back"}}},
      {"th-b1", std::nullopt, 100, {{0, "budget draft one"}}},
      {"th-b2", std::nullopt, 100, {{0, "budget draft two"}}},
      {"th-b3", std::nullopt, 100, {{0, "budget numbers again"}}},
      {"th-b4", std::nullopt, 100, {{0, "budget final"}}},
      {"th-q1", std::nullopt, 100, {{0, "Q3 report summary attached"}}},
      {"th-q2", std::nullopt, 100, {{1, "summary of Q3 report ready"}}},
  });
  std::vector<std::int64_t> seqs;
  for (int k = 1; k <= 7; ++k) seqs.push_back(add_stream_entry("th-l1", k, 100 + k));
  seqs.push_back(add_stream_entry("th-l2", 9, 108));
  const auto launch =
      add_topic("Launch plan", {"th-l1", "th-l2", "th-gone"}, "Ship on Friday.", 111);
  const auto garden = add_topic("Garden", {"th-g1"}, "Tomatoes planted in May.");
  const auto tax = add_topic("Tax filing", {"th-t1", "th-t2"}, std::nullopt);
  const auto budget = add_topic("Budget", {"th-b1", "th-b2"}, "Budget kept flat.");
  const auto review = add_topic("Budget review", {"th-b3", "th-b4"}, "Review in June.");
  const auto quarter = add_topic("Quarterly numbers", {"th-q1", "th-q2"}, "Q3 closed up.");
  // A deleted fact first, then 20 live ones whose sources repeat.
  const auto deleted = add_fact(launch, "dropped", seqs[7]);
  core::storage::testing_support::exec(
      database(),
      "UPDATE topic_facts SET superseded_by = id WHERE id = " + std::to_string(deleted));
  constexpr int kFacts = 20;
  std::vector<std::int64_t> facts;
  facts.reserve(kFacts);
  for (int i = 0; i < kFacts; ++i) {
    facts.push_back(add_fact(launch, "fact " + std::to_string(i), seqs[(i * 3) % 8], i == 5));
  }

  const auto replies = send({
      {"recall/query", recall("What's the plan?")},
      {"recall/query", recall("Q3 report: summary")},
      {"recall/query", recall("tomatoes")},
      {"recall/query", recall(" garden tomatoes ")},
      {"recall/query", recall("tax")},
      {"recall/query", recall("budget")},
      {"recall/query", recall("   ")},
  });

  // Two hits in the launch topic's threads: the topic, its first 12 live
  // facts and the entries of their first 6 distinct sources.
  Value expected_facts = Value::array();
  for (int i = 0; i < 12; ++i) {
    expected_facts.push_back(Value{{"id", facts[i]},
                                   {"kind", "decision"},
                                   {"text", "fact " + std::to_string(i)},
                                   {"evidenceSeq", seqs[(i * 3) % 8]},
                                   {"userEdited", i == 5}});
  }
  auto source = [&](int k) {
    if (k == 7) return Value{{"seq", seqs[7]}, {"snippet", ""}, {"ts", 108}};
    const std::string text =
        k == 0 ? accents.substr(0, std::size_t{160} * 2) : "launch note " + std::to_string(k + 1);
    return Value{
        {"seq", seqs[k]}, {"snippet", text}, {"threadTitle", "Launch chat"}, {"ts", 101 + k}};
  };
  Value expected_sources = Value::array();
  for (int k : {0, 3, 6, 1, 4, 7}) expected_sources.push_back(source(k));
  EXPECT_EQ(replies.value(1), (Value{{"kind", "answer"},
                                     {"topicId", launch},
                                     {"title", "Launch plan"},
                                     {"summary", "Ship on Friday."},
                                     {"summaryTs", 111},
                                     {"lastActiveTs", 5000},
                                     {"facts", expected_facts},
                                     {"sources", expected_sources}}));
  // Punctuation in the question is taken as text.
  EXPECT_EQ(replies.value(2)["kind"], "answer") << replies.by_id.at(2);
  EXPECT_EQ(replies.value(2)["topicId"], quarter);
  // One hit alone is too little; the raw hit comes back instead.
  EXPECT_EQ(replies.value(3), (Value{{"kind", "none"},
                                     {"fallbackHits",
                                      {Value{{"threadId", "th-g1"},
                                             {"turnIndex", 0},
                                             {"role", "user"},
                                             {"snippet", "tomatoes are doing well"},
                                             {"createdAt", kRecallTurnTime},
                                             {"threadTitle", "Garden chat"}}}}}));
  // With the title in the question it is enough; the hits are not sent.
  EXPECT_EQ(replies.value(4), (Value{{"kind", "answer"},
                                     {"topicId", garden},
                                     {"title", "Garden"},
                                     {"summary", "Tomatoes planted in May."},
                                     {"lastActiveTs", 1500}}));
  // The winner has no summary: the hits, without a topic.
  const auto untold = replies.value(5);
  EXPECT_EQ(untold["kind"], "none");
  EXPECT_FALSE(untold.contains("topicId"));
  EXPECT_EQ(hit_threads(untold), (std::vector<std::string>{"th-t1", "th-t2"}));
  // Equal scores: the lower id.
  EXPECT_EQ(replies.value(6)["topicId"], budget) << replies.by_id.at(6);
  EXPECT_EQ(replies.value(7), (Value{{"kind", "none"}}));

  // Each answered topic was strengthened once; the others were not touched.
  const core::topics::TopicStore topics(database());
  for (const auto& [id, strength] :
       std::vector<std::pair<std::int64_t, std::optional<double>>>{{launch, 1.0},
                                                                   {garden, 1.0},
                                                                   {tax, std::nullopt},
                                                                   {budget, 1.0},
                                                                   {review, std::nullopt},
                                                                   {quarter, 1.0}}) {
    const auto topic = topics.select_topic_by_id(id);
    if (!topic) FAIL() << "topic " << id << " could not be read";
    const std::optional<core::topics::Topic>& found = *topic;
    if (!found) FAIL() << "no topic " << id;
    EXPECT_EQ(found->recall_strength, strength) << found->title;
  }
}

TEST_F(RecallHost, FactEditsDeleteOrRewriteOneFact) {
  std::filesystem::create_directories(data_dir());
  skip_topic_seeding();
  const auto topic = add_topic("Trip", {}, std::nullopt);
  const auto removed = add_fact(topic, "fly on Monday", 1);
  const auto rewritten = add_fact(topic, "hotel near the station", 1);
  const auto kept = add_fact(topic, "budget 900", 1);
  const std::string missing_text = "either `text` or `delete: true` is required";
  expect_exchanges(
      {
          {"recall/factEdit", json(Value{{"factId", removed}, {"delete", true}, {"text", "x"}}),
           R"({"ok":true})"},
          {"recall/factEdit", json(Value{{"factId", rewritten}, {"text", "  hotel by the sea \n"}}),
           R"({"ok":true})"},
          {"recall/factEdit", json(Value{{"factId", kept}, {"text", " \t "}}),
           invalid_text(missing_text)},
          {"recall/factEdit", json(Value{{"factId", kept}, {"delete", false}}),
           invalid_text(missing_text)},
          {"recall/factEdit", json(Value{{"factId", 9999}, {"text", "x"}}), R"({"ok":false})"},
          {"recall/factEdit", json(Value{{"factId", 9999}, {"delete", true}}), R"({"ok":false})"},
          {"recall/factEdit", std::nullopt, invalid_text("missing params")},
          {"recall/factEdit", R"({"text":"x"})", invalid_text("missing field `factId`")},
          {"recall/query", std::nullopt, invalid_text("missing params")},
          {"recall/query", R"({"query":5})",
           invalid_text("invalid type: integer `5`, expected a string")},
      },
      data_dir(), temp_.path());
  EXPECT_EQ(core::storage::testing_support::rows(
                database(), "SELECT id = " + std::to_string(removed) +
                                ", text, superseded_by = id, user_edited FROM topic_facts "
                                "ORDER BY id"),
            (std::vector<std::string>{"1|fly on Monday|1|1", "0|hotel by the sea|NULL|1",
                                      "0|budget 900|NULL|0"}));
}

}  // namespace
}  // namespace tavolen::tools
