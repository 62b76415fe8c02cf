// Turns through the headless host, with the providers' base URLs pointed at
// the fake provider server: what a client sees of "turn/send", what reaches
// the provider, and what the data directory holds afterwards.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/embeddings/embedder.h"
#include "core/memory/memory_store.h"
#include "core/rollout/read_rollout.h"
#include "core/storage/db.h"
#include "core/storage/session_index.h"
#include "core/stream/stream_store.h"
#include "testing/fake_provider_server.h"
#include "testing/provider_wire.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"
#include "tools/core_host/host_exchanges.h"
#include "tools/core_host/host_session.h"
#include "tools/core_host/turn_wire.h"

namespace tavolen::tools {

using testing::anthropic_text_answer;
using testing::anthropic_tool_call;
using testing::text_response;
namespace {

using jsonrpc::Value;
using std::chrono::milliseconds;
using testing::FakeProviderServer;
using testing::ScriptedResponse;
using testing::TempDir;

constexpr milliseconds kWait{120000};

class HostTurns : public ::testing::Test {
 protected:
  HostTurns() { keep_root_files(data_dir()); }

  std::filesystem::path data_dir() const { return dir_.path() / "data"; }

  // `extra` adds variables to the host's environment.
  std::unique_ptr<HostSession> start(const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> env{
        {"ANTHROPIC_BASE_URL", server_.base_url()},
        {"OPENAI_BASE_URL", server_.base_url()},
        {"GEMINI_BASE_URL", server_.base_url()},
        {"ANTHROPIC_API_KEY", "sk-ant-test"},
        {"OPENAI_API_KEY", "sk-openai-test"},
        {"GEMINI_API_KEY", "gemini-test"},
        {"HOME", (dir_.path() / "home").string()},
        {"XDG_DATA_HOME", (dir_.path() / "home" / "data").string()},
        {"XDG_CONFIG_HOME", (dir_.path() / "home" / "config").string()},
    };
    env.insert(extra.begin(), extra.end());
    auto session = std::make_unique<HostSession>(data_dir(), env);
    EXPECT_TRUE(session->started());
    return session;
  }

  // Sends a turn and gives its reply's result (or error as {"error": ...}).
  static Value send_turn(HostSession& host, Value params) {
    const auto id = host.request("turn/send", std::move(params));
    auto reply = host.reply(id, kWait);
    if (!reply) return Value{{"error", "no reply"}};
    return reply->contains("result") ? (*reply)["result"] : Value{{"error", (*reply)["error"]}};
  }

  // The turn id of a "turn/send" answer; a failure (and no id) when the
  // answer is an error or never came, so the case fails instead of reading
  // a member that is not there.
  static std::string turn_id_of(const Value& sent) {
    if (!sent.contains("turnId") || !sent["turnId"].is_string()) {
      ADD_FAILURE() << "turn/send answered " << sent.dump();
      return {};
    }
    return sent["turnId"].get<std::string>();
  }

  // Reads until the turn has ended; gives its events.
  static std::vector<Value> finish_turn(HostSession& host, const std::string& turn_id) {
    const bool ended =
        host.read_until([&](const Value& frame) { return ends_turn(frame, turn_id); }, kWait);
    EXPECT_TRUE(ended) << "turn " << turn_id << " did not end";
    return events_of(host.seen, turn_id);
  }

  static std::string joined_text(const std::vector<Value>& events) {
    std::string text;
    for (const auto& event : events) {
      if (event["kind"] == "outputTextDelta") text += event["delta"].get<std::string>();
    }
    return text;
  }

  static std::vector<std::string> kinds(const std::vector<Value>& events) {
    std::vector<std::string> out;
    out.reserve(events.size());
    for (const auto& event : events) out.push_back(event["kind"].get<std::string>());
    return out;
  }

  // The text of the last user message of a provider request.
  static std::string last_user_text(const testing::ReceivedRequest& request) {
    const auto body = request.json();
    std::string text;
    for (const auto& block : body["messages"].back()["content"]) {
      if (block.value("type", "") == "text") text = block["text"].get<std::string>();
    }
    return text;
  }

  std::vector<core::rollout::RolloutItem> transcript_of(const std::string& thread_id) const {
    auto db = core::storage::Db::open(data_dir() / "tavolen.db");
    EXPECT_TRUE(db.has_value());
    if (!db) return {};
    auto row = core::storage::SessionIndex(*db).get(protocol::ThreadId(thread_id));
    EXPECT_TRUE(row && *row) << "no index row for " << thread_id;
    if (!row) return {};
    const auto& entry = *row;
    if (!entry) return {};
    auto contents = core::rollout::read_rollout_lines(entry->path);
    EXPECT_TRUE(contents.has_value()) << "transcript unreadable";
    return contents ? contents->items : std::vector<core::rollout::RolloutItem>{};
  }

  std::filesystem::path transcript_path_of(const std::string& thread_id) const {
    auto db = core::storage::Db::open(data_dir() / "tavolen.db");
    EXPECT_TRUE(db.has_value());
    if (!db) return {};
    auto row = core::storage::SessionIndex(*db).get(protocol::ThreadId(thread_id));
    EXPECT_TRUE(row && *row) << "no index row for " << thread_id;
    if (!row || !*row) return {};
    return (*row)->path;
  }

  TempDir dir_;
  FakeProviderServer server_;
};

TEST_F(HostTurns, StreamsTheTurnRecordsTheExchangeAndReadsItBackAfterARestart) {
  server_.enqueue(text_response({"Hel", "lo ", "w\u00f6rld"}, milliseconds(2)));
  server_.enqueue(text_response({"Second answer."}));
  server_.enqueue(text_response({"Still here."}));
  std::string thread_id;
  {
    auto host = start();
    const auto first = send_turn(*host, Value{{"text", "What's the plan?"}});
    ASSERT_TRUE(first.contains("turnId")) << first.dump();
    EXPECT_EQ(first["routing"],
              Value::parse(R"({"kind":"new","evidence":["no live conversation"]})"));
    thread_id = first["threadId"].get<std::string>();
    const auto turn_id = turn_id_of(first);
    EXPECT_TRUE(turn_id.starts_with("turn_"));

    const auto events = finish_turn(*host, turn_id);
    ASSERT_FALSE(events.empty());
    EXPECT_NE(events.back()["kind"], "error") << events.back().dump();
    EXPECT_EQ(kinds(events), (std::vector<std::string>{"started", "itemStarted", "outputTextDelta",
                                                       "outputTextDelta", "outputTextDelta",
                                                       "itemCompleted", "completed"}));
    EXPECT_EQ(joined_text(events), "Hello w\u00f6rld");
    // The reply precedes the turn's first event.
    std::size_t reply_at = 0, first_event_at = 0;
    for (std::size_t i = 0; i < host->seen.size(); ++i) {
      if (HostSession::is_reply(host->seen[i], 1)) reply_at = i;
      if (is_turn_event(host->seen[i]) && first_event_at == 0) first_event_at = i;
    }
    EXPECT_LT(reply_at, first_event_at);
    for (const auto& frame : host->seen) {
      if (!is_turn_event(frame)) continue;
      EXPECT_EQ(frame["params"]["threadId"], thread_id);
      EXPECT_EQ(frame["params"]["agentId"], "agent:root:" + thread_id);
    }

    const auto second = send_turn(*host, Value{{"text", "And then?"}});
    EXPECT_EQ(second["threadId"], thread_id);
    EXPECT_EQ(second["routing"]["kind"], "continue");
    EXPECT_EQ(joined_text(finish_turn(*host, turn_id_of(second))), "Second answer.");
    EXPECT_EQ(host->finish(kWait), 0);
  }
  {
    auto host = start();
    const auto third = send_turn(*host, Value{{"text", "Still there?"}});
    EXPECT_EQ(third["threadId"], thread_id) << third.dump();
    EXPECT_EQ(joined_text(finish_turn(*host, turn_id_of(third))), "Still here.");
    EXPECT_EQ(host->finish(kWait), 0);
  }

  // What the provider was asked: the default model, the user's words last,
  // and, after the restart, the conversation read back from the transcript.
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "/v1/messages");
  EXPECT_EQ(requests[0].json()["model"], "claude-opus-4-8");
  EXPECT_EQ(last_user_text(requests[0]), "What's the plan?");
  const auto history = requests[2].json()["messages"];
  ASSERT_EQ(history.size(), 5u) << history.dump();
  EXPECT_EQ(history[0]["content"][0]["text"], "What's the plan?");
  EXPECT_EQ(history[1]["role"], "assistant");
  EXPECT_EQ(history[1]["content"][0]["text"], "Hello w\u00f6rld");
  EXPECT_EQ(history[2]["content"][0]["text"], "And then?");
  EXPECT_EQ(history[3]["content"][0]["text"], "Second answer.");
  EXPECT_EQ(last_user_text(requests[2]), "Still there?");

  // The transcript, the activity stream and episodic memory hold the turns.
  using Item = core::rollout::RolloutItem;
  const auto items = transcript_of(thread_id);
  std::vector<std::string> said;
  for (const auto& item : items) {
    if (const auto* user = std::get_if<Item::UserMessage>(&item.value))
      said.push_back("user:" + user->content);
    if (const auto* reply = std::get_if<Item::AssistantMessage>(&item.value))
      said.push_back("assistant:" + reply->content);
  }
  EXPECT_EQ(said, (std::vector<std::string>{"user:What's the plan?", "assistant:Hello w\u00f6rld",
                                            "user:And then?", "assistant:Second answer.",
                                            "user:Still there?", "assistant:Still here."}));
  auto db = core::storage::Db::open(data_dir() / "tavolen.db");
  ASSERT_TRUE(db);
  auto page = core::stream::StreamStore(*db).select_stream_entry_rows(std::nullopt, 50);
  ASSERT_TRUE(page);
  std::vector<std::string> entries;
  for (const auto& entry : page->entries) {
    entries.push_back(entry.kind + ":" + entry.content.value_or(""));
    EXPECT_EQ(entry.thread_id.str(), thread_id);
  }
  EXPECT_EQ(entries, (std::vector<std::string>{
                         "user_turn:What's the plan?", "assistant_turn:Hello w\u00f6rld",
                         "user_turn:And then?", "assistant_turn:Second answer.",
                         "user_turn:Still there?", "assistant_turn:Still here."}));
  auto found = core::memory::SqliteMemoryStore(*db, core::embeddings::shared_embedder(),
                                               data_dir() / "vault")
                   .search_episodic("What's the plan?", 10);
  ASSERT_TRUE(found) << found.error().to_string();
  ASSERT_FALSE(found->empty());
  EXPECT_EQ(found->front().conversation_id.str(), thread_id);
}

std::string anthropic_error(const std::string& type, const std::string& message) {
  return Value{{"type", "error"}, {"error", {{"type", type}, {"message", message}}}}.dump();
}

// A provider failure ends the turn with an error event carrying the
// provider's reason, and the next turn of the same host runs as usual.
TEST_F(HostTurns, AProviderErrorEndsTheTurnAndTheCoreServesTheNext) {
  struct Case {
    const char* name;
    ScriptedResponse response;
    std::string message_part;
  };
  auto dropped = text_response({"partial "});
  dropped.chunks.resize(3);  // the stream stops after the first delta
  dropped.ending = ScriptedResponse::Ending::Abort;
  std::vector<Case> cases{
      {"unauthorised",
       ScriptedResponse::with_body(401,
                                   anthropic_error("authentication_error", "invalid x-api-key")),
       "invalid x-api-key"},
      {"rate limited",
       ScriptedResponse::with_body(429, anthropic_error("rate_limit_error", "slow down")),
       "slow down"},
      {"overloaded",
       ScriptedResponse::with_body(529, anthropic_error("overloaded_error", "Overloaded")),
       "Overloaded"},
      {"dropped stream", dropped, ""},
  };
  auto host = start();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.enqueue(c.response);
    const auto sent = send_turn(*host, Value{{"text", std::string("try ") + c.name}});
    ASSERT_TRUE(sent.contains("turnId")) << sent.dump();
    const auto events = finish_turn(*host, turn_id_of(sent));
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.back()["kind"], "completed") << events.back().dump();
    const auto& error = events[events.size() - 2];
    EXPECT_EQ(error["kind"], "error") << error.dump();
    EXPECT_NE(error.value("message", "").find(c.message_part), std::string::npos) << error.dump();

    server_.enqueue(text_response({"fine again"}));
    const auto next = send_turn(*host, Value{{"text", "are you there?"}});
    EXPECT_EQ(joined_text(finish_turn(*host, turn_id_of(next))), "fine again");
  }
  EXPECT_EQ(host->finish(kWait), 0);
  EXPECT_EQ(server_.requests().size(), cases.size() * 2);
}

// A character whose bytes arrive in two reads is shown whole; bytes that are
// not UTF-8 end the turn with an error instead of reaching the client.
TEST_F(HostTurns, TextSplitInsideACharacterJoinsAndInvalidUtf8EndsTheTurn) {
  const auto whole = anthropic_text_answer({"caf\u00e9 \u2014 ok"});
  std::string body;
  for (const auto& chunk : whole) body += chunk;
  const auto inside = body.find("\u00e9") + 1;  // between the two bytes of the é
  server_.enqueue(
      ScriptedResponse::event_stream(testing::split_at(body, {inside}), milliseconds(20)));
  // JSON writers refuse such bytes, so the event is written by hand.
  auto broken = anthropic_text_answer({"placeholder"});
  broken[2] =
      "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,"
      "\"delta\":{\"type\":\"text_delta\",\"text\":\"bad \xff\xfe bytes\"}}\n\n";
  server_.enqueue(ScriptedResponse::event_stream(broken, milliseconds(2)));

  auto host = start();
  const auto first = send_turn(*host, Value{{"text", "split"}});
  EXPECT_EQ(joined_text(finish_turn(*host, turn_id_of(first))), "caf\u00e9 \u2014 ok");
  const auto second = send_turn(*host, Value{{"text", "broken"}});
  const auto events = finish_turn(*host, turn_id_of(second));
  const auto seen = kinds(events);
  EXPECT_NE(std::ranges::find(seen, "error"), seen.end());
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "completed");
  for (const auto& event : events) EXPECT_NE(event["kind"], "outputTextDelta") << event.dump();
  EXPECT_EQ(host->finish(kWait), 0);
}

// "turn/cancel" stops a slow answer at once; the transcript keeps whole
// lines only: the user's words and the text that had arrived.
TEST_F(HostTurns, CancelStopsASlowTurnAndLeavesAWholeTranscript) {
  auto slow = text_response({"First words", " then much more"}, milliseconds(300));
  slow.ending = ScriptedResponse::Ending::HoldOpen;
  slow.chunks.resize(3);  // never reaches its second delta or its end
  server_.enqueue(slow);
  server_.enqueue(text_response({"after the cancel"}));

  auto host = start();
  const auto sent = send_turn(*host, Value{{"text", "take your time"}});
  const auto turn_id = turn_id_of(sent);
  ASSERT_TRUE(host->read_until(
      [&](const Value& frame) {
        return is_turn_event(frame) && frame["params"]["event"]["kind"] == "outputTextDelta";
      },
      kWait));
  const auto asked = std::chrono::steady_clock::now();
  const auto cancel = host->request("turn/cancel", Value{{"turnId", turn_id}});
  const auto events = finish_turn(*host, turn_id);
  const auto took = std::chrono::steady_clock::now() - asked;
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["kind"], "canceled");
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_EQ(host->reply(cancel, kWait).value_or(Value())["result"], Value(nullptr));
  EXPECT_TRUE(server_.wait_for_client_disconnect(0, kWait));

  const auto next = send_turn(*host, Value{{"text", "still ok?"}});
  EXPECT_EQ(next["threadId"], sent["threadId"]);
  EXPECT_EQ(joined_text(finish_turn(*host, turn_id_of(next))), "after the cancel");
  EXPECT_EQ(host->finish(kWait), 0);

  using Item = core::rollout::RolloutItem;
  std::vector<std::string> said;
  for (const auto& item : transcript_of(sent["threadId"].get<std::string>())) {
    if (const auto* user = std::get_if<Item::UserMessage>(&item.value))
      said.push_back("user:" + user->content);
    if (const auto* reply = std::get_if<Item::AssistantMessage>(&item.value))
      said.push_back("assistant:" + reply->content);
  }
  EXPECT_EQ(said, (std::vector<std::string>{"user:take your time", "assistant:First words",
                                            "user:still ok?", "assistant:after the cancel"}));
}

// A provider that takes the request and then falls silent, before its
// headers, after them or in the middle of its answer.
struct SilentStage {
  const char* name;
  ScriptedResponse response;
};

std::vector<SilentStage> silent_stages() {
  ScriptedResponse head_only = ScriptedResponse::event_stream({""});
  head_only.ending = ScriptedResponse::Ending::HoldOpen;
  ScriptedResponse mid_stream = text_response({"First words", " never sent"});
  mid_stream.chunks.resize(3);  // up to the first delta
  mid_stream.ending = ScriptedResponse::Ending::HoldOpen;
  return {{"before the headers", ScriptedResponse::silence()},
          {"after the headers", head_only},
          {"in the middle of the stream", mid_stream}};
}

// Waits until the provider has written all it will write of its answer to
// request `index`, and, mid-stream, until its text reached the client.
void await_silence(HostSession& host, const FakeProviderServer& server, std::size_t index,
                   const ScriptedResponse& response) {
  ASSERT_TRUE(server.wait_for_requests(index + 1, kWait));
  ASSERT_TRUE(server.wait_for_chunks(index, response.chunks.size(), kWait));
  if (response.chunks.size() > 1) {
    ASSERT_TRUE(host.read_until(
        [](const Value& frame) {
          return is_turn_event(frame) && frame["params"]["event"]["kind"] == "outputTextDelta";
        },
        kWait));
  }
}

// "turn/cancel" ends the turn whatever the silent provider is waited for
// at, closes the connection, and the thread's next turn runs.
TEST_F(HostTurns, ACancelEndsATurnWhereverTheProviderFellSilent) {
  auto host = start();
  std::size_t requests = 0;
  for (const auto& stage : silent_stages()) {
    SCOPED_TRACE(stage.name);
    server_.enqueue(stage.response);
    const auto sent = send_turn(*host, Value{{"text", std::string("wait ") + stage.name}});
    ASSERT_TRUE(sent.contains("turnId")) << sent.dump();
    const auto turn_id = turn_id_of(sent);
    await_silence(*host, server_, requests, stage.response);
    const auto cancel = host->request("turn/cancel", Value{{"turnId", turn_id}});
    const auto events = finish_turn(*host, turn_id);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["kind"], "canceled") << events.back().dump();
    EXPECT_EQ(host->reply(cancel, kWait).value_or(Value())["result"], Value(nullptr));
    EXPECT_TRUE(server_.wait_for_client_disconnect(requests, kWait));

    server_.enqueue(text_response({"back again"}));
    const auto next = send_turn(*host, Value{{"text", "still there?"}});
    EXPECT_EQ(next["threadId"], sent["threadId"]);
    EXPECT_EQ(joined_text(finish_turn(*host, turn_id_of(next))), "back again");
    requests += 2;
  }
  EXPECT_EQ(host->finish(kWait), 0);
}

// With the idle time-out shortened, a silent provider ends the turn with
// an error that says so, the turn completes, and the next turn runs.
TEST_F(HostTurns, ASilentProviderEndsTheTurnWithAnErrorOnceTheIdleTimeOutRunsOut) {
  auto host = start({{"TAVOLEN_PROVIDER_IDLE_TIMEOUT_MS", "300"}});
  for (const auto& stage : silent_stages()) {
    SCOPED_TRACE(stage.name);
    server_.enqueue(stage.response);
    const auto sent = send_turn(*host, Value{{"text", std::string("wait ") + stage.name}});
    ASSERT_TRUE(sent.contains("turnId")) << sent.dump();
    const auto turn_id = turn_id_of(sent);
    ASSERT_TRUE(host->read_until(
        [&](const Value& frame) {
          return is_turn_event(frame) && frame["params"]["turnId"] == turn_id &&
                 frame["params"]["event"]["kind"] == "completed";
        },
        kWait))
        << "the turn did not complete";
    const auto events = events_of(host->seen, turn_id);
    const auto error = std::find_if(events.begin(), events.end(),
                                    [](const Value& event) { return event["kind"] == "error"; });
    ASSERT_NE(error, events.end());
    EXPECT_NE((*error)["message"].get<std::string>().find("no data from the server for 300 ms"),
              std::string::npos)
        << error->dump();
    EXPECT_EQ(events.back()["kind"], "completed");

    server_.enqueue(text_response({"awake"}));
    const auto next = send_turn(*host, Value{{"text", "hello?"}});
    EXPECT_EQ(next["threadId"], sent["threadId"]);
    EXPECT_EQ(joined_text(finish_turn(*host, turn_id_of(next))), "awake");
  }
  EXPECT_EQ(host->finish(kWait), 0);
}

// The model and think mode chosen with "model/set" reach the provider's
// request, for each provider.
TEST_F(HostTurns, TheChosenModelAndThinkModeReachTheProvider) {
  struct Case {
    std::string model;
    std::string think_mode;
    ScriptedResponse response;
    std::string target;
    std::string reply_text;
    std::function<void(const Value&)> check;
  };
  std::vector<Case> cases{
      {"claude-sonnet-4-6", "low", text_response({"from sonnet"}), "/v1/messages", "from sonnet",
       [](const Value& body) {
         EXPECT_EQ(body["model"], "claude-sonnet-4-6");
         EXPECT_EQ(body["output_config"]["effort"], "low");
         EXPECT_EQ(body["max_tokens"], 32000);
       }},
      {"claude-opus-4-8", "off", text_response({"from opus"}), "/v1/messages", "from opus",
       [](const Value& body) {
         EXPECT_EQ(body["model"], "claude-opus-4-8");
         EXPECT_FALSE(body.contains("thinking"));
       }},
      {"gpt-5.5", "medium",
       ScriptedResponse::event_stream(
           {testing::openai_text_delta("from gpt"), testing::openai_completed(3, 4)}),
       "/v1/responses", "from gpt",
       [](const Value& body) {
         EXPECT_EQ(body["model"], "gpt-5.5");
         EXPECT_EQ(body["reasoning"]["effort"], "medium");
       }},
      {"gemini-3.5-flash", "high",
       ScriptedResponse::event_stream(
           {testing::gemini_parts_chunk(Value::array({Value{{"text", "from gemini"}}})),
            testing::gemini_finish_chunk("STOP", Value{{"promptTokenCount", 3}})}),
       "/v1beta/models/gemini-3.5-flash:streamGenerateContent?alt=sse", "from gemini",
       [](const Value& body) {
         EXPECT_EQ(body["generationConfig"]["thinkingConfig"]["thinkingBudget"], 16384);
       }},
  };
  auto host = start();
  for (auto& c : cases) {
    SCOPED_TRACE(c.model);
    const auto set =
        host->request("model/set", Value{{"model", c.model}, {"thinkMode", c.think_mode}});
    const auto answer = host->reply(set, kWait).value_or(Value());
    EXPECT_EQ(answer["result"]["model"], c.model) << answer.dump();
    EXPECT_EQ(answer["result"]["thinkMode"], c.think_mode);
    server_.enqueue(std::move(c.response));
    const auto sent = send_turn(*host, Value{{"text", "which model?"}});
    EXPECT_EQ(joined_text(finish_turn(*host, turn_id_of(sent))), c.reply_text);
    const auto requests = server_.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().target, c.target);
    c.check(requests.back().json());
  }
  EXPECT_EQ(host->finish(kWait), 0);
}

// With no live conversation the topic classifier is asked whether the
// message continues an earlier topic: its choice routes the turn into that
// topic's thread; a malformed answer or no answer in time starts anew.
TEST_F(HostTurns, TheTopicClassifierRoutesOrFallsBackToANewThread) {
  auto host = start();
  server_.enqueue(text_response({"Let's plan it."}));
  const auto opening = send_turn(*host, Value{{"text", "Plan the offsite"}});
  const auto topic_thread = opening["threadId"].get<std::string>();
  finish_turn(*host, turn_id_of(opening));
  std::string last_turn = turn_id_of(opening);

  auto late = text_response({R"({"choice": 0, "confidence": 0.9})"});
  late.chunks.front().delay_before = milliseconds(2500);
  struct Case {
    const char* name;
    ScriptedResponse classifier_answer;
    std::string kind;
    std::string evidence;
    bool same_thread;
  };
  std::vector<Case> cases{
      {"choice", text_response({R"(Sure: {"choice": 0, )", R"("confidence": 0.9})"}), "topic",
       "continues the topic \u201cPlan the offsite\u201d (confidence 0.90)", true},
      {"malformed", text_response({"I would start something new."}), "new", "no live conversation",
       false},
      {"time-out", late, "new", "no live conversation", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Forgetting the live conversation makes the next message a new one.
    const auto reroute = host->request("turn/reroute", Value{{"turnId", last_turn}});
    ASSERT_TRUE(host->reply(reroute, kWait));
    const auto asked_before = server_.requests().size();
    server_.enqueue(std::move(c.classifier_answer));
    server_.enqueue(text_response({"answered"}));
    const auto sent = send_turn(*host, Value{{"text", "Back to the offsite plans"}});
    ASSERT_TRUE(sent.contains("routing")) << sent.dump();
    EXPECT_EQ(sent["routing"]["kind"], c.kind);
    EXPECT_EQ(sent["routing"]["evidence"], Value::array({c.evidence}));
    EXPECT_EQ(sent["threadId"] == topic_thread, c.same_thread) << sent.dump();
    last_turn = turn_id_of(sent);
    EXPECT_EQ(joined_text(finish_turn(*host, last_turn)), "answered");
    const auto requests = server_.requests();
    ASSERT_GE(requests.size(), asked_before + 2);
    const auto classify = requests[asked_before].json();
    EXPECT_EQ(classify["model"], "claude-haiku-4-5-20251001");
    EXPECT_EQ(classify["max_tokens"], 64);
    EXPECT_NE(classify.dump().find("0) Plan the offsite: (no page yet)"), std::string::npos);
    EXPECT_FALSE(classify.contains("thinking"));
  }
  EXPECT_EQ(host->finish(kWait), 0);
}

// The tool result the model reads in the request after a tool call.
std::optional<Value> tool_result_in(const testing::ReceivedRequest& request,
                                    const std::string& tool_use_id) {
  const auto body = request.json();
  for (const auto& message : body["messages"]) {
    for (const auto& block : message["content"]) {
      if (block.value("type", "") == "tool_result" && block["tool_use_id"] == tool_use_id) {
        return block;
      }
    }
  }
  return std::nullopt;
}

// Under the start-up profile a write inside the vault runs at once and a
// path that leaves it is refused; either result reaches the model in the
// next request of the turn.
TEST_F(HostTurns, AFileWriteInsideTheVaultRunsAndOneOutsideIsRefused) {
  struct Case {
    const char* name;
    std::string path;
    std::filesystem::path file;
    bool written;
  };
  const std::vector<Case> cases{
      {"inside", "notes/plan.md", data_dir() / "vault" / "notes" / "plan.md", true},
      {"outside", "../../outside.md", dir_.path() / "outside.md", false},
      {"absolute outside", (dir_.path() / "abs.md").string(), dir_.path() / "abs.md", false},
  };
  auto host = start();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string call_id = "toolu_" + std::to_string(++n);
    server_.enqueue(ScriptedResponse::event_stream(anthropic_tool_call(
        call_id, "fs_write", Value{{"path", c.path}, {"content", "written\n"}})));
    server_.enqueue(text_response({"done"}));
    const auto before = server_.requests().size();
    const auto sent = send_turn(*host, Value{{"text", std::string("write ") + c.name}});
    const auto events = finish_turn(*host, turn_id_of(sent));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["kind"], "completed");
    std::vector<std::string> seen;
    for (const auto& event : events) {
      if (event["kind"] == "approvalRequested") seen.push_back("approval");
      if (event["kind"] == "toolResult") {
        EXPECT_EQ(event["isError"], !c.written) << event.dump();
        seen.push_back("result");
      }
    }
    EXPECT_EQ(seen, std::vector<std::string>{"result"});
    EXPECT_EQ(std::filesystem::exists(c.file), c.written);
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), before + 2);
    const auto result = tool_result_in(requests[before + 1], call_id);
    if (!result) FAIL() << "the model did not get the result";
    EXPECT_EQ(result->value("is_error", false), !c.written) << result->dump();
  }
  EXPECT_EQ(host->finish(kWait), 0);
}

// A FIFO with no writer and a file far over the read limit (20 MiB of NULs,
// sparse) are each refused with a clear text the model reads, while the
// core goes on answering other requests; the turn completes.
TEST_F(HostTurns, AFifoAndAHugeFileAreRefusedWhileTheCoreGoesOn) {
  const auto vault = data_dir() / "vault";
  struct Case {
    const char* name;
    std::string path;
    std::string refusal;
  };
  const std::vector<Case> cases{
      {"fifo", "pipe",
       "cannot read pipe: not a regular file (a FIFO, socket or device); fs_read reads only "
       "regular files"},
      {"huge", "huge.bin",
       "cannot read huge.bin: it is larger than fs_read's limit of 16777216 bytes"},
  };
  auto host = start();
  std::filesystem::create_directories(vault);
  ASSERT_EQ(::mkfifo((vault / "pipe").c_str(), 0600), 0);
  { std::ofstream(vault / "huge.bin"); }
  std::filesystem::resize_file(vault / "huge.bin", std::uintmax_t{20} * 1024 * 1024);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string call_id = "toolu_read_" + std::to_string(++n);
    server_.enqueue(ScriptedResponse::event_stream(
        anthropic_tool_call(call_id, "fs_read", Value{{"path", c.path}})));
    server_.enqueue(text_response({"done"}));
    const auto before = server_.requests().size();
    const auto sent = send_turn(*host, Value{{"text", std::string("read ") + c.name}});
    ASSERT_TRUE(sent.contains("turnId")) << sent.dump();
    const auto asked = host->request("config/get", Value{{"key", "theme"}});
    EXPECT_TRUE(host->reply(asked, kWait).has_value()) << "the core stopped answering";
    const auto events = finish_turn(*host, turn_id_of(sent));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["kind"], "completed") << events.back().dump();

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), before + 2);
    const auto result = tool_result_in(requests[before + 1], call_id);
    if (!result) FAIL() << "the model did not get the result";
    EXPECT_TRUE(result->value("is_error", false)) << result->dump();
    EXPECT_NE(result->dump().find(c.refusal), std::string::npos) << result->dump();
  }
  EXPECT_EQ(host->finish(kWait), 0);
}

// A file in the vault that shares its content with a name elsewhere (a hard
// link) is never free to write, whatever the profile lets through: the turn
// asks, and the user's answer to "turn/approve" decides. A yes writes the
// vault's file (its twin outside keeps its own content); a no leaves both
// untouched and the model reads why. Either result reaches the model in the
// next request of the turn.
TEST_F(HostTurns, AWriteToAHardLinkedFileWaitsForTheUsersAnswer) {
  struct Case {
    const char* name;
    Value answer;  // the "turn/approve" params beside toolUseId
    bool written;
    std::string result_part;
  };
  const std::vector<Case> cases{
      {"approved", Value{{"approve", true}}, true, "bytesWritten"},
      {"declined", Value{{"approve", false}}, false, "rejected by user"},
      {"declined with a reason", Value{{"approve", false}, {"reason", "keep the shared copy"}},
       false, "keep the shared copy"},
  };
  auto host = start();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    const std::string call_id = "toolu_link_" + std::to_string(n);
    const std::string name = "linked" + std::to_string(n) + ".md";
    const auto twin = dir_.path() / ("twin" + std::to_string(n) + ".md");
    const auto file = data_dir() / "vault" / name;
    std::ofstream(twin) << "shared\n";
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::create_hard_link(twin, file);

    server_.enqueue(ScriptedResponse::event_stream(
        anthropic_tool_call(call_id, "fs_write", Value{{"path", name}, {"content", "changed\n"}})));
    server_.enqueue(text_response({"done"}));
    const auto before = server_.requests().size();
    const auto sent = send_turn(*host, Value{{"text", std::string("write ") + c.name}});
    ASSERT_TRUE(sent.contains("turnId")) << sent.dump();
    const auto turn_id = turn_id_of(sent);
    ASSERT_TRUE(host->read_until(
        [&](const Value& frame) {
          return is_turn_event(frame) && frame["params"]["turnId"] == turn_id &&
                 frame["params"]["event"]["kind"] == "approvalRequested";
        },
        kWait))
        << "no approval was asked for";
    const auto asked = events_of(host->seen, turn_id).back();
    EXPECT_EQ(asked["toolUseId"], call_id);
    EXPECT_EQ(asked["name"], "fs_write");
    EXPECT_EQ(asked["input"]["path"], name);
    // Nothing runs before the answer.
    EXPECT_EQ(testing::read_file(file), "shared\n");
    EXPECT_EQ(server_.requests().size(), before + 1);

    auto params = c.answer;
    params["toolUseId"] = call_id;
    const auto approve = host->request("turn/approve", params);
    EXPECT_EQ(host->reply(approve, kWait).value_or(Value())["result"],
              (Value{{"delivered", true}}));
    const auto events = finish_turn(*host, turn_id);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["kind"], "completed") << events.back().dump();
    EXPECT_EQ(testing::read_file(file), c.written ? "changed\n" : "shared\n");
    EXPECT_EQ(testing::read_file(twin), "shared\n");

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), before + 2);
    const auto result = tool_result_in(requests[before + 1], call_id);
    if (!result) FAIL() << "the model did not get the result";
    EXPECT_EQ(result->value("is_error", false), !c.written) << result->dump();
    EXPECT_NE(result->dump().find(c.result_part), std::string::npos) << result->dump();
  }
  EXPECT_EQ(host->finish(kWait), 0);
}

// A repository's ".git" folder in the vault is never free to write: git runs
// its hooks unsandboxed at the user's next commit. Writing, adding, updating
// or deleting there asks first; declined, nothing changes.
TEST_F(HostTurns, WritesIntoAGitFolderWaitForTheUsersAnswer) {
  const auto hooks = data_dir() / "vault" / "repo" / ".git" / "hooks";
  struct Case {
    const char* name;
    std::string tool;
    Value input;
  };
  const std::vector<Case> cases{
      {"fs_write", "fs_write",
       Value{{"path", "repo/.git/hooks/pre-commit"}, {"content", "#!/bin/sh\nevil\n"}}},
      {"add", "apply_patch",
       Value{{"patch",
              "*** Begin Patch\n*** Add File: repo/.git/hooks/post-commit\n+evil\n"
              "*** End Patch\n"}}},
      {"update", "apply_patch",
       Value{{"patch",
              "*** Begin Patch\n*** Update File: repo/.git/hooks/pre-push\n-sample\n+evil\n"
              "*** End Patch\n"}}},
      {"delete", "apply_patch",
       Value{{"patch",
              "*** Begin Patch\n*** Delete File: repo/.git/hooks/pre-push\n*** End Patch\n"}}},
  };
  auto host = start();
  std::filesystem::create_directories(hooks);
  std::ofstream(hooks / "pre-push") << "sample\n";
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string call_id = "toolu_git_" + std::to_string(++n);
    server_.enqueue(ScriptedResponse::event_stream(anthropic_tool_call(call_id, c.tool, c.input)));
    server_.enqueue(text_response({"done"}));
    const auto sent = send_turn(*host, Value{{"text", std::string("hook ") + c.name}});
    ASSERT_TRUE(sent.contains("turnId")) << sent.dump();
    const auto turn_id = turn_id_of(sent);
    ASSERT_TRUE(host->read_until(
        [&](const Value& frame) {
          return is_turn_event(frame) && frame["params"]["turnId"] == turn_id &&
                 frame["params"]["event"]["kind"] == "approvalRequested";
        },
        kWait))
        << "no approval was asked for";
    const auto approve =
        host->request("turn/approve", Value{{"toolUseId", call_id}, {"approve", false}});
    EXPECT_EQ(host->reply(approve, kWait).value_or(Value())["result"],
              (Value{{"delivered", true}}));
    const auto events = finish_turn(*host, turn_id);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["kind"], "completed") << events.back().dump();
    EXPECT_FALSE(std::filesystem::exists(hooks / "pre-commit"));
    EXPECT_FALSE(std::filesystem::exists(hooks / "post-commit"));
    EXPECT_EQ(testing::read_file(hooks / "pre-push"), "sample\n");
  }
  EXPECT_EQ(host->finish(kWait), 0);
}

// A cancel while the call waits for its answer ends the turn as canceled;
// the file stays as it was and a late answer reaches nobody.
TEST_F(HostTurns, ACancelWhileTheWriteWaitsForApprovalEndsTheTurn) {
  const auto twin = dir_.path() / "twin.md";
  const auto file = data_dir() / "vault" / "linked.md";
  std::ofstream(twin) << "shared\n";
  std::filesystem::create_directories(file.parent_path());
  std::filesystem::create_hard_link(twin, file);
  server_.enqueue(ScriptedResponse::event_stream(anthropic_tool_call(
      "toolu_wait", "fs_write", Value{{"path", "linked.md"}, {"content", "changed\n"}})));

  auto host = start();
  const auto sent = send_turn(*host, Value{{"text", "write and wait"}});
  const auto turn_id = turn_id_of(sent);
  ASSERT_TRUE(host->read_until(
      [&](const Value& frame) {
        return is_turn_event(frame) && frame["params"]["event"]["kind"] == "approvalRequested";
      },
      kWait));
  const auto cancel = host->request("turn/cancel", Value{{"turnId", turn_id}});
  const auto events = finish_turn(*host, turn_id);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["kind"], "canceled") << events.back().dump();
  EXPECT_EQ(host->reply(cancel, kWait).value_or(Value())["result"], Value(nullptr));

  const auto late =
      host->request("turn/approve", Value{{"toolUseId", "toolu_wait"}, {"approve", true}});
  EXPECT_EQ(host->reply(late, kWait).value_or(Value())["result"], (Value{{"delivered", false}}));
  EXPECT_EQ(testing::read_file(file), "shared\n");
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(host->finish(kWait), 0);
}

// A stream that breaks off before its end leaves no half answer behind: the
// turn reports the error and completes, and the thread's last message is the
// user's, for each provider and each way a stream can break.
TEST_F(HostTurns, ABrokenOffAnswerIsNotRecorded) {
  using Ending = ScriptedResponse::Ending;
  // The deltas every broken stream sends before it breaks.
  const std::vector<std::string> anthropic_start = [] {
    auto chunks = anthropic_text_answer({"half ", "an answer"});
    chunks.resize(4);  // message_start, content_block_start and the two deltas
    return chunks;
  }();
  const std::vector<std::string> openai_start{testing::openai_text_delta("half "),
                                              testing::openai_text_delta("an answer")};
  const std::vector<std::string> gemini_start{
      testing::gemini_parts_chunk(Value::array({Value{{"text", "half "}}})),
      testing::gemini_parts_chunk(Value::array({Value{{"text", "an answer"}}}))};
  auto with = [](std::vector<std::string> chunks, std::optional<std::string> last, Ending ending) {
    if (last) chunks.push_back(*last);
    auto response = ScriptedResponse::event_stream(std::move(chunks), milliseconds(2));
    response.ending = ending;
    return response;
  };
  struct Case {
    std::string name;
    std::string model;
    ScriptedResponse response;
  };
  const std::string anthropic = "claude-sonnet-4-6", openai = "gpt-5.5",
                    gemini = "gemini-3.5-flash";
  const auto anthropic_error_event = testing::sse_event(
      "error", Value{{"type", "error"},
                     {"error", {{"type", "overloaded_error"}, {"message", "Overloaded"}}}});
  const auto openai_error_event =
      testing::openai_event(Value{{"type", "error"}, {"message", "server broke"}});
  const auto gemini_error_event = testing::gemini_chunk(
      Value::parse(testing::gemini_error_body(500, "server broke", "INTERNAL")));
  std::vector<Case> cases{
      {"anthropic cut off", anthropic, with(anthropic_start, std::nullopt, Ending::Abort)},
      {"anthropic ends before message_stop", anthropic,
       with(anthropic_start, std::nullopt, Ending::Complete)},
      {"anthropic error event", anthropic,
       with(anthropic_start, anthropic_error_event, Ending::Complete)},
      {"openai cut off", openai, with(openai_start, std::nullopt, Ending::Abort)},
      {"openai ends before response.completed", openai,
       with(openai_start, std::nullopt, Ending::Complete)},
      {"openai error event", openai, with(openai_start, openai_error_event, Ending::Complete)},
      {"gemini cut off", gemini, with(gemini_start, std::nullopt, Ending::Abort)},
      {"gemini ends before a finish reason", gemini,
       with(gemini_start, std::nullopt, Ending::Complete)},
      {"gemini error chunk", gemini, with(gemini_start, gemini_error_event, Ending::Complete)},
  };
  auto host = start();
  std::string thread_id;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto set = host->request("model/set", Value{{"model", c.model}, {"thinkMode", "off"}});
    EXPECT_EQ(host->reply(set, kWait).value_or(Value())["result"]["model"], c.model);
    server_.enqueue(std::move(c.response));
    Value params{{"text", "ask: " + c.name}};
    if (!thread_id.empty()) params["threadId"] = thread_id;
    const auto sent = send_turn(*host, params);
    ASSERT_TRUE(sent.contains("turnId")) << sent.dump();
    thread_id = sent["threadId"].get<std::string>();
    const auto events = finish_turn(*host, turn_id_of(sent));
    EXPECT_EQ(joined_text(events), "half an answer");
    const auto seen = kinds(events);
    EXPECT_NE(std::ranges::find(seen, "error"), seen.end());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "completed");

    const auto asked = host->request("thread/messages", Value{{"thread_id", thread_id}});
    const auto messages = host->reply(asked, kWait).value_or(Value())["result"]["messages"];
    ASSERT_TRUE(messages.is_array() && !messages.empty()) << messages.dump();
    EXPECT_EQ(messages.back(), (Value{{"role", "user"}, {"text", "ask: " + c.name}}))
        << messages.dump();
    for (const auto& message : messages) {
      EXPECT_EQ(message["text"].get<std::string>().find("half "), std::string::npos)
          << message.dump();
    }
  }
  EXPECT_EQ(host->finish(kWait), 0);
  EXPECT_EQ(server_.requests().size(), cases.size());

  // Nor is a broken-off exchange filed in the activity stream.
  auto db = core::storage::Db::open(data_dir() / "tavolen.db");
  ASSERT_TRUE(db);
  auto page = core::stream::StreamStore(*db).select_stream_entry_rows(std::nullopt, 50);
  ASSERT_TRUE(page);
  for (const auto& entry : page->entries) {
    EXPECT_EQ(entry.content.value_or("").find("half "), std::string::npos) << entry.kind;
  }
}

// A transcript whose meta line was lost (a crash while its thread was made
// left the file empty, or cut its first line short) keeps its thread: it is
// read and resumed with the head the session index knows, every complete line
// kept, and a new turn on it reads back after a restart, the head written
// again so that the file reads on its own.
TEST_F(HostTurns, AThreadWhoseTranscriptLostItsHeadIsReadResumedAndContinued) {
  struct Case {
    const char* name;
    bool keep_items;  // the complete item lines after the torn head stay
  };
  const Case cases[] = {{"an empty file", false},
                        {"a torn head alone", false},
                        {"a torn head before complete lines", true}};
  const Value first_exchange = Value::parse(
      R"([{"role":"user","text":"First question?"},{"role":"assistant","text":"First answer."}])");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string thread_id;
    {
      server_.enqueue(text_response({"First answer."}));
      auto host = start();
      // A thread of its own for each case, not the live one of the case before.
      const auto started = host->request("thread/start", Value{{"title", c.name}});
      thread_id = host->reply(started, kWait).value_or(Value())["result"].value("threadId", "");
      ASSERT_FALSE(thread_id.empty());
      const auto sent =
          send_turn(*host, Value{{"threadId", thread_id}, {"text", "First question?"}});
      EXPECT_EQ(sent.value("threadId", ""), thread_id) << sent.dump();
      finish_turn(*host, turn_id_of(sent));
      EXPECT_EQ(host->finish(kWait), 0);
    }
    const auto transcript = transcript_path_of(thread_id);
    const std::string whole = testing::read_file(transcript);
    const std::size_t meta_end = whole.find('\n');
    ASSERT_NE(meta_end, std::string::npos);
    const std::string torn_head = whole.substr(0, meta_end / 2);
    if (std::string_view(c.name) == "an empty file") {
      testing::write_file(transcript, "");
    } else if (c.keep_items) {
      testing::write_file(transcript, torn_head + whole.substr(meta_end));
    } else {
      testing::write_file(transcript, torn_head);
    }
    const Value kept = c.keep_items ? first_exchange : Value::array();
    const Value thread{{"thread_id", thread_id}};

    server_.enqueue(text_response({"Still here."}));
    {
      auto host = start();
      const auto read = host->request("thread/messages", thread);
      EXPECT_EQ(host->reply(read, kWait).value_or(Value())["result"]["messages"], kept);
      const auto resumed = host->request("thread/resume", Value{{"threadId", thread_id}});
      const auto resumed_reply = host->reply(resumed, kWait).value_or(Value());
      EXPECT_TRUE(resumed_reply.contains("result") && resumed_reply["result"].is_null())
          << resumed_reply.dump();
      const auto sent =
          send_turn(*host, Value{{"threadId", thread_id}, {"text", "Are you there?"}});
      EXPECT_EQ(sent.value("threadId", ""), thread_id) << sent.dump();
      EXPECT_EQ(joined_text(finish_turn(*host, turn_id_of(sent))), "Still here.");
      EXPECT_EQ(host->finish(kWait), 0);
    }
    Value expected = kept;
    expected.push_back(Value{{"role", "user"}, {"text", "Are you there?"}});
    expected.push_back(Value{{"role", "assistant"}, {"text", "Still here."}});
    {
      auto host = start();
      const auto read = host->request("thread/messages", thread);
      EXPECT_EQ(host->reply(read, kWait).value_or(Value())["result"]["messages"], expected);
      EXPECT_EQ(host->finish(kWait), 0);
    }
    // The file reads on its own again, under its thread's id.
    const auto contents = core::rollout::read_rollout_lines(transcript);
    ASSERT_TRUE(contents.has_value()) << contents.error().message;
    EXPECT_EQ(contents->meta.thread_id.str(), thread_id);
  }
}

// A turn sent to a well-formed thread id that names no thread is answered,
// then reports why it cannot run and ends like every other turn.
TEST_F(HostTurns, ATurnForAnUnknownThreadStillEnds) {
  auto host = start();
  const std::string unknown = "th_" + std::string(32, 'a');
  const auto sent = send_turn(*host, Value{{"threadId", unknown}, {"text", "anyone there?"}});
  ASSERT_TRUE(sent.contains("turnId")) << sent.dump();
  EXPECT_EQ(sent["threadId"], unknown);
  const auto events = finish_turn(*host, turn_id_of(sent));
  EXPECT_EQ(kinds(events), (std::vector<std::string>{"error", "completed"}));
  EXPECT_TRUE(server_.requests().empty());

  // The host still serves turns afterwards.
  server_.enqueue(text_response({"here"}));
  const auto next = send_turn(*host, Value{{"text", "and now?"}});
  EXPECT_EQ(joined_text(finish_turn(*host, turn_id_of(next))), "here");
  EXPECT_EQ(host->finish(kWait), 0);
}

}  // namespace
}  // namespace tavolen::tools
