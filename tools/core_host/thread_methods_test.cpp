// Threads, transcripts, message search and the activity stream through the
// headless host.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/embeddings/embedder.h"
#include "core/memory/memory_store.h"
#include "core/storage/db.h"
#include "core/stream/stream_store.h"
#include "jsonrpc/json_writer.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"
#include "tools/core_host/host_exchanges.h"

namespace tavolen::tools {
namespace {

using jsonrpc::Value;
using tavolen::testing::TempDir;

// Drives a headless host with batches of JSON-RPC requests and checks both its replies and what it
// leaves on disk. The batches of one test share nothing but a temporary data directory, so a later
// batch sees earlier work through the files and database kept there. Tests usually start threads
// first, then use the returned ids in later requests. Some go around the host between batches,
// editing a transcript file or writing to the database directly, to set up states that the
// requests used here do not produce. Those edits have to happen while no host is running on the
// directory.
class ThreadMethodsTest : public ::testing::Test {
 protected:
  std::filesystem::path data_dir() const { return temp_.path() / "data"; }
  // Each exchange is a method, its params and the expected reply text, so the checking happens
  // inside this call and callers can ignore the result.
  HostReplies exchange(const std::vector<Exchange>& exchanges) {
    return expect_exchanges(exchanges, data_dir(), temp_.path());
  }
  // Sends requests without expectations. Replies are looked up by position counted from 1, so
  // `value(1)` answers the first pair, and `nullopt` stands for a request without params.
  HostReplies send(
      const std::vector<std::pair<std::string, std::optional<std::string>>>& requests) {
    return send_to_host(requests, data_dir(), temp_.path());
  }
  // Starts threads with the given titles, one host run each so their
  // update times differ; returns their ids in order.
  std::vector<std::string> start_threads(const std::vector<std::string>& titles) {
    std::vector<std::string> ids;
    // The loop keeps ids in title order, so `ids[i]` belongs to `titles[i]` and the last id is the
    // newest thread. The paging test depends on this.
    for (const auto& title : titles) {
      const auto started = send({{"thread/start", json(Value{{"title", title}})}});
      ids.push_back(started.value(1)["threadId"].get<std::string>());
    }
    return ids;
  }
  // The database the host keeps, opened while no host runs.
  core::storage::Db database() const {
    auto db = core::storage::Db::open(data_dir() / "tavolen.db");
    EXPECT_TRUE(db.has_value());
    return *db;
  }
  // GoogleTest builds a new fixture object for each test, so every test begins with its own
  // directory and no threads from another one.
  TempDir temp_;
};

TEST_F(ThreadMethodsTest, RefusesBadParamsWithTheirOwnErrors) {
  // The spelling of the thread key differs by method: messages and rollout read `thread_id`, so a
  // `threadId` counts as missing, while resume reads `threadId`. The last two requests show that
  // an empty store yields empty lists, not errors.
  exchange({
      {"thread/messages", R"({"threadId":"t"})", invalid_text("missing `thread_id`")},
      {"thread/rollout", R"({"threadId":"t"})", invalid_text("missing `thread_id`")},
      {"thread/archive", std::nullopt, invalid_text("missing params")},
      {"search/messages", std::nullopt, invalid_text("missing params")},
      {"search/messages", "{}", invalid_text("missing field `query`")},
      {"thread/resume", R"({"threadId":"no-such-thread"})", invalid_text("thread no-such-thread")},
      {"thread/messages", R"({"thread_id":"no-such-thread"})",
       invalid_text("thread no-such-thread")},
      {"thread/list", std::nullopt, R"({"threads":[]})"},
      {"stream/entries", std::nullopt, R"({"entries":[]})"},
  });
}

TEST_F(ThreadMethodsTest, AThreadIsStartedNoticedReadAndArchivedAcrossRestarts) {
  const auto ids = start_threads({"Quarterly plan"});
  const std::string& id = ids[0];
  // Shared by the messages and rollout requests, which need the snake_case key; resume,
  // append_notice and archive build their own params with `threadId`.
  const std::string thread = json(Value{{"thread_id", id}});
  // Order matters within the batch: the messages request comes after the notice and must already
  // see it, as the sole message of the thread.
  exchange({
      {"thread/resume", json(Value{{"threadId", id}}), "null"},
      {"thread/append_notice", json(Value{{"threadId", id}, {"text", "Build finished."}}), "null"},
      {"thread/messages", thread,
       R"({"messages":[{"role":"assistant","text":"Build finished."}]})"},
  });
  // A new host reads what the first one wrote.
  const auto replies = send(
      {{"thread/list", std::nullopt}, {"thread/messages", thread}, {"thread/rollout", thread}});
  const auto listed = replies.value(1)["threads"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["threadId"], id);
  EXPECT_EQ(listed[0]["title"], "Quarterly plan");
  EXPECT_TRUE(listed[0]["createdAt"].is_number_integer());
  // Equality is accepted because creation and the last update may carry the same timestamp.
  EXPECT_GE(listed[0]["updatedAt"].get<std::int64_t>(), listed[0]["createdAt"].get<std::int64_t>());
  // The single thread fits on the page, so no cursor is offered.
  EXPECT_FALSE(replies.value(1).contains("nextCursor"));
  EXPECT_EQ(replies.value(2)["messages"].size(), 1u);
  EXPECT_EQ(replies.value(3)["items"],
            Value::parse(R"([{"content":"Build finished.","type":"assistant_message"}])"));
  EXPECT_TRUE(replies.value(3).contains("systemPrompt"));

  // Archiving takes the thread out of the list but keeps its transcript, which is expected under
  // `archived_sessions` with its file name unchanged.
  exchange({{"thread/archive", json(Value{{"threadId", id}}), "null"},
            {"thread/list", std::nullopt, R"({"threads":[]})"}});
  EXPECT_TRUE(
      std::filesystem::exists(data_dir() / "sessions" / "archived_sessions" / (id + ".jsonl")));
}

// A process killed in the middle of a write leaves half a line behind; the
// thread must still open with everything written before it.
TEST_F(ThreadMethodsTest, AThreadWhoseLastLineWasTornStillOpensWithEveryEarlierMessage) {
  const auto ids = start_threads({"Torn"});
  const std::string& id = ids[0];
  const std::string thread = json(Value{{"thread_id", id}});
  exchange({
      {"thread/append_notice", json(Value{{"threadId", id}, {"text", "First."}}), "null"},
      {"thread/append_notice", json(Value{{"threadId", id}, {"text", "Second."}}), "null"},
  });
  const auto transcript = data_dir() / "sessions" / (id + ".jsonl");
  const std::string complete = tavolen::testing::read_file(transcript);
  // The text stops inside the `content` string, with no closing quote, brace or newline, so this
  // last line cannot be parsed as JSON.
  const std::string torn = R"({"kind":"item","type":"assistant_message","content":"Thi)";
  tavolen::testing::write_file(transcript, complete + torn);

  const std::string both = R"([{"role":"assistant","text":"First."},)"
                           R"({"role":"assistant","text":"Second."}])";
  // Rollout, resume and messages come before the append, so reading is tried while nothing has
  // been added after the damage. The null `systemPrompt` matches a thread started with just a
  // title.
  exchange({
      {"thread/rollout", thread,
       R"({"items":[{"content":"First.","type":"assistant_message"},)"
       R"({"content":"Second.","type":"assistant_message"}],"systemPrompt":null})"},
      {"thread/resume", json(Value{{"threadId", id}}), "null"},
      {"thread/messages", thread, R"({"messages":)" + both + "}"},
      {"thread/append_notice", json(Value{{"threadId", id}, {"text", "Third."}}), "null"},
  });
  // Reading in a new batch proves that the third notice reached the disk as a line of its own.
  // Glued onto the fragment, it would have been lost with it.
  const auto replies = send({{"thread/messages", thread}});
  // Dropping the final `]` from `both` lets a third element be added: `[A,B]` becomes `[A,B` and
  // then `[A,B,C]`.
  EXPECT_EQ(
      replies.value(1)["messages"],
      Value::parse(both.substr(0, both.size() - 1) + R"(,{"role":"assistant","text":"Third."}])"));
  // The fragment is not thrown away: it must be found byte for byte in a file beside the
  // transcript.
  EXPECT_EQ(tavolen::testing::read_file(transcript.string() + ".torn"), torn);
}

// The rollout shows every item of the transcript, tagged by its type, with
// the thread's system prompt; the messages only what the user and the
// assistant said.
TEST_F(ThreadMethodsTest, TheRolloutShowsEveryItemKindAndTheMessagesOnlyTheConversation) {
  const auto ids = start_threads({"Every kind"});
  const std::string& id = ids[0];
  const auto transcript = data_dir() / "sessions" / (id + ".jsonl");
  std::string meta = tavolen::testing::read_file(transcript);
  // Keeps just the first line, without its newline. With no newline in the file, `find` would give
  // `npos` and `erase` would throw.
  meta.erase(meta.find('\n'));
  ASSERT_EQ(meta.back(), '}');
  // Inserts before the closing brace checked above, turning `{...}` into
  // `{...,"baseInstructions":"Be brief."}`. The leading comma relies on the object already having
  // a member.
  meta.insert(meta.size() - 1, R"(,"baseInstructions":"Be brief.")");
  const std::string items =
      R"({"kind":"item","type":"user_message","content":"List it."})"
      "\n"
      R"({"kind":"item","type":"model_request","body":{"z":[1,2.5,{"b":null,"a":"x"}],"m":"c"}})"
      "\n"
      R"({"kind":"item","type":"reasoning","content":"Look first."})"
      "\n"
      R"({"kind":"item","type":"tool_call","tool_use_id":"tu_1","name":"fs_read","input":{"path":"a.md","n":-3}})"
      "\n"
      R"({"kind":"item","type":"tool_result","tool_use_id":"tu_1","content":"é\u0001","is_error":true})"
      "\n"
      R"({"kind":"item","type":"assistant_message","content":"Done."})"
      "\n";
  tavolen::testing::write_file(transcript, meta + "\n" + items);

  const std::string thread = json(Value{{"thread_id", id}});
  // The expected items keep file order, lose `kind` and have sorted keys at every depth, while
  // array elements stay in place: `[1,2.5,{"b":null,"a":"x"}]` changes only inside its object. Of
  // the six items, the two spoken ones appear as messages.
  exchange({
      {"thread/rollout", thread,
       R"({"items":[{"content":"List it.","type":"user_message"},)"
       R"({"body":{"m":"c","z":[1,2.5,{"a":"x","b":null}]},"type":"model_request"},)"
       R"({"content":"Look first.","type":"reasoning"},)"
       R"({"input":{"n":-3,"path":"a.md"},"name":"fs_read","tool_use_id":"tu_1","type":"tool_call"},)"
       R"({"content":"é\u0001","is_error":true,"tool_use_id":"tu_1","type":"tool_result"},)"
       R"({"content":"Done.","type":"assistant_message"}],"systemPrompt":"Be brief."})"},
      {"thread/messages", thread,
       R"({"messages":[{"role":"user","text":"List it."},)"
       R"({"role":"assistant","text":"Done."}]})"},
  });
}

TEST_F(ThreadMethodsTest, ThreadsArePagedNewestFirst) {
  const auto ids = start_threads({"one", "two", "three"});
  // With three threads and a limit of 2, the first page holds the third and second threads and
  // gives cursor "2", from which the next page holds the first. A limit of 0 still yields one
  // thread, and an unreadable cursor starts from the newest.
  const auto replies = send({{"thread/list", R"({"limit":2})"},
                             {"thread/list", R"({"limit":2,"cursor":"2"})"},
                             {"thread/list", R"({"limit":0})"},
                             {"thread/list", R"({"cursor":"abc","limit":1})"}});
  auto ids_of = [](const Value& page) {
    std::vector<std::string> listed;
    for (const auto& thread : page["threads"]) listed.push_back(thread["threadId"]);
    return listed;
  };
  EXPECT_EQ(ids_of(replies.value(1)), (std::vector<std::string>{ids[2], ids[1]}));
  EXPECT_EQ(replies.value(1)["nextCursor"], "2");
  EXPECT_EQ(ids_of(replies.value(2)), (std::vector<std::string>{ids[0]}));
  EXPECT_FALSE(replies.value(2).contains("nextCursor"));
  EXPECT_EQ(ids_of(replies.value(3)), (std::vector<std::string>{ids[2]}));
  EXPECT_EQ(ids_of(replies.value(4)), (std::vector<std::string>{ids[2]}));
}

TEST_F(ThreadMethodsTest, SearchFindsLiveTurnsAndTakesPunctuationLiterally) {
  const auto ids = start_threads({"Kept", "Archived"});
  {
    // The enclosing braces destroy this store before the next host run uses the same database.
    const core::memory::SqliteMemoryStore memory(
        database(), std::make_shared<core::embeddings::StubEmbedder>(), data_dir() / "vault");
    using core::memory::EpisodicTurn;
    ASSERT_TRUE(memory.append_episodic(
        EpisodicTurn::make(ids[0], 0, "user", "the zebra crossing (north side)", "live")));
    ASSERT_TRUE(memory.append_episodic(
        EpisodicTurn::make(ids[1], 0, "user", "another zebra in an archived chat", "live")));
    // No thread was started under this id, so its hit has no title to show.
    ASSERT_TRUE(memory.append_episodic(EpisodicTurn::make("untitled-thread", 3, "assistant",
                                                          "a zebra without a session", "live")));
  }
  // Archived after its turn was stored, so the search must leave out turns that were already in
  // memory.
  exchange({{"thread/archive", json(Value{{"threadId", ids[1]}}), "null"}});
  // Three stored turns contain "zebra", but the archived one is excluded, leaving two. The other
  // queries hold an unmatched parenthesis and an unmatched quote, which would be errors if read as
  // query syntax.
  const auto replies = send({{"search/messages", R"({"query":"zebra","limit":500})"},
                             {"search/messages", R"({"query":"(north","limit":0})"},
                             {"search/messages", R"({"query":"zebra AND \"","limit":5})"}});
  const auto hits = replies.value(1)["results"];
  ASSERT_EQ(hits.size(), 2u) << replies.by_id.at(1);
  for (const auto& hit : hits) {
    EXPECT_NE(hit["threadId"], ids[1]);
    EXPECT_TRUE(hit["snippet"].get<std::string>().find("zebra") != std::string::npos);
    EXPECT_TRUE(hit["createdAt"].is_number_integer());
    if (hit["threadId"] == ids[0]) {
      EXPECT_EQ(hit["threadTitle"], "Kept");
      EXPECT_EQ(hit["role"], "user");
      EXPECT_EQ(hit["turnIndex"], 0);
    } else {
      EXPECT_FALSE(hit.contains("threadTitle")) << json(hit);
      EXPECT_EQ(hit["turnIndex"], 3);
    }
  }
  // Query syntax in the text is searched for, never an error.
  ASSERT_TRUE(replies.value(2).contains("results")) << replies.by_id.at(2);
  // One hit despite a limit of 0, as with the thread list.
  EXPECT_EQ(replies.value(2)["results"].size(), 1u);
  // Only the presence of results is checked here; how many turns match is left open.
  ASSERT_TRUE(replies.value(3).contains("results")) << replies.by_id.at(3);
}

TEST_F(ThreadMethodsTest, TheStreamIsPagedOldestFirstWithinAPage) {
  const auto ids = start_threads({"Stream"});
  {
    const core::stream::StreamStore stream(database());
    // Turns 0 to 4 get timestamps 1000 to 1004, and even turns are the user's, so the newest entry
    // is a `user_turn` at 1004.
    for (int turn = 0; turn < 5; ++turn) {
      ASSERT_TRUE(stream.record_stream_entry(1000 + turn, turn % 2 ? "assistant_turn" : "user_turn",
                                             protocol::ThreadId(ids[0]), turn,
                                             "turn " + std::to_string(turn)));
    }
  }
  const auto first =
      send({{"stream/entries", R"({"limit":2})"}, {"stream/entries", R"({"limit":0})"}});
  const auto page = first.value(1);
  ASSERT_EQ(page["entries"].size(), 2u) << first.by_id.at(1);
  EXPECT_LT(page["entries"][0]["seq"].get<std::int64_t>(),
            page["entries"][1]["seq"].get<std::int64_t>());
  EXPECT_EQ(page["entries"][1]["turnIndex"], 4);
  EXPECT_EQ(page["entries"][1]["kind"], "user_turn");
  EXPECT_EQ(page["entries"][1]["threadId"], ids[0]);
  EXPECT_EQ(page["entries"][1]["threadTitle"], "Stream");
  EXPECT_EQ(page["entries"][1]["ts"], 1004);
  // The cursor is the smallest `seq` on the page and is exclusive: a page of turns 3 and 4 is
  // followed by turns 0 to 2, with turn 3 not repeated.
  EXPECT_EQ(page["nextBeforeSeq"], page["entries"][0]["seq"]);
  EXPECT_EQ(first.value(2)["entries"].size(), 1u);
  EXPECT_TRUE(first.value(2).contains("nextBeforeSeq"));

  const auto rest = send({{"stream/entries", json(Value{{"beforeSeq", page["nextBeforeSeq"]}})}});
  const auto older = rest.value(1)["entries"];
  ASSERT_EQ(older.size(), 3u) << rest.by_id.at(1);
  EXPECT_LT(older[2]["seq"].get<std::int64_t>(), page["entries"][0]["seq"].get<std::int64_t>());
  EXPECT_EQ(older[0]["turnIndex"], 0);
  EXPECT_FALSE(rest.value(1).contains("nextBeforeSeq"));
}

TEST_F(ThreadMethodsTest, NoticesAppendedOutsideATurnAreRecordedInTheStreamAndMemory) {
  const auto ids = start_threads({"Builds", "Deploys"});
  const auto appended =
      send({{"thread/append_notice",
             json(Value{{"threadId", ids[0]}, {"text", "Nightly build finished in 41 minutes."}})},
            {"thread/append_notice",
             json(Value{{"threadId", ids[1]}, {"text", "Staging deploy rolled back."}})}});
  EXPECT_EQ(appended.by_id.at(1), "null");
  EXPECT_EQ(appended.by_id.at(2), "null");
  // One notification is expected per notice, sent in the same run that appended it.
  EXPECT_EQ(
      std::count(appended.notifications.begin(), appended.notifications.end(), "stream/entry"), 2)
      << appended.errors;

  // A separate batch, so these answers come from what was stored, not from the run that took the
  // notices.
  const auto read = send({{"stream/entries", std::nullopt},
                          {"stream/entries", R"({"limit":1})"},
                          {"search/messages", R"({"query":"nightly"})"}});
  const auto all = read.value(1)["entries"];
  ASSERT_EQ(all.size(), 2u) << read.by_id.at(1);
  EXPECT_EQ(all[0]["threadId"], ids[0]);
  EXPECT_EQ(all[0]["kind"], "assistant_turn");
  EXPECT_EQ(all[0]["content"], "Nightly build finished in 41 minutes.");
  EXPECT_EQ(all[0]["threadTitle"], "Builds");
  EXPECT_EQ(all[1]["threadId"], ids[1]);
  EXPECT_EQ(all[1]["content"], "Staging deploy rolled back.");
  EXPECT_LT(all[0]["seq"].get<std::int64_t>(), all[1]["seq"].get<std::int64_t>());
  // The newest page holds the second notice; the page before it the first.
  const auto newest = read.value(2);
  ASSERT_EQ(newest["entries"].size(), 1u) << read.by_id.at(2);
  EXPECT_EQ(newest["entries"][0]["threadId"], ids[1]);
  const auto older =
      send({{"stream/entries", json(Value{{"beforeSeq", newest["nextBeforeSeq"]}})}});
  ASSERT_EQ(older.value(1)["entries"].size(), 1u) << older.by_id.at(1);
  EXPECT_EQ(older.value(1)["entries"][0]["threadId"], ids[0]);
  // Episodic memory holds the first notice, found by one of its words.
  const auto found = read.value(3)["results"];
  // The lowercase query matches "Nightly", and the deploy notice lacks the word, so exactly one
  // hit remains.
  ASSERT_EQ(found.size(), 1u) << read.by_id.at(3);
  EXPECT_EQ(found[0]["threadId"], ids[0]);
}

}  // namespace
}  // namespace tavolen::tools
