// Sub-agents through the headless host, against the fake provider: a chat turn
// that spawns a sub-agent and awaits it, sub-agents spawned and collected over the
// wire, the guardrails that refuse a spawn, and a client's cancel and
// redirect. The provider answers each request by what it carries, since the
// chat and its sub-agents ask side by side.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/config/config.h"
#include "core/storage/db.h"
#include "core/storage/session_index.h"
#include "testing/anthropic_answers.h"
#include "testing/fake_provider_server.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"
#include "tools/core_host/agent_wire.h"
#include "tools/core_host/host_exchanges.h"
#include "tools/core_host/host_session.h"
#include "tools/core_host/turn_wire.h"

namespace tavolen::tools {
namespace {

using jsonrpc::Value;
using std::chrono::milliseconds;
using testing::ReceivedRequest;
using testing::ScriptedResponse;
using testing::text_response;

constexpr milliseconds kAgentWait{120000};

class HostAgents : public ::testing::Test {
 protected:
  HostAgents() { keep_root_files(data_dir()); }

  std::filesystem::path data_dir() const { return dir_.path() / "data"; }

  // Stores settings in the data directory's database before the host starts.
  void store_settings(const std::map<std::string, Value>& settings) const {
    std::filesystem::create_directories(data_dir());
    auto db = core::storage::Db::open(data_dir() / "tavolen.db");
    ASSERT_TRUE(db.has_value());
    const core::config::Config config(*db);
    for (const auto& [key, value] : settings) ASSERT_TRUE(config.set(key, value).has_value());
  }

  std::unique_ptr<HostSession> start() {
    const std::map<std::string, std::string> env{
        {"ANTHROPIC_BASE_URL", server_.base_url()},
        {"ANTHROPIC_API_KEY", "sk-ant-test"},
        {"HOME", (dir_.path() / "home").string()},
        {"XDG_DATA_HOME", (dir_.path() / "home" / "data").string()},
        {"XDG_CONFIG_HOME", (dir_.path() / "home" / "config").string()},
    };
    auto session = std::make_unique<HostSession>(data_dir(), env);
    EXPECT_TRUE(session->started());
    return session;
  }

  // The result of a request, or {"error": ...}.
  static Value ask(HostSession& host, const std::string& method, Value params) {
    const auto id = host.request(method, std::move(params));
    auto reply = host.reply(id, kAgentWait);
    if (!reply) return Value{{"error", "no reply"}};
    return reply->contains("result") ? (*reply)["result"] : Value{{"error", (*reply)["error"]}};
  }

  static bool wait_for(HostSession& host, const std::function<bool(const Value&)>& done) {
    for (const auto& frame : host.seen) {
      if (done(frame)) return true;
    }
    return host.read_until(done, kAgentWait);
  }

  static bool wait_for_agent_event(HostSession& host, const std::string& kind,
                                   const std::string& agent_id) {
    return wait_for(host,
                    [&](const Value& frame) { return is_agent_event_of(frame, kind, agent_id); });
  }

  // The provider requests whose last message says `needle`.
  std::vector<ReceivedRequest> requests_told(const std::string& needle) const {
    std::vector<ReceivedRequest> found;
    for (const auto& request : server_.requests()) {
      if (last_message_text(request).find(needle) != std::string::npos) found.push_back(request);
    }
    return found;
  }

  // The provider requests whose last message answers tool call `call_id`.
  std::vector<Value> answers_to(const std::string& call_id) const {
    std::vector<Value> found;
    for (const auto& request : server_.requests()) {
      if (auto answer = tool_answer(request, call_id)) found.push_back(*answer);
    }
    return found;
  }

  // The raw transcript of a thread (read once the host has stopped).
  std::string transcript_text(const std::string& thread_id) const {
    auto db = core::storage::Db::open(data_dir() / "tavolen.db");
    EXPECT_TRUE(db.has_value());
    if (!db) return "";
    auto row = core::storage::SessionIndex(*db).get(protocol::ThreadId(thread_id));
    EXPECT_TRUE(row && *row) << "no index row for " << thread_id;
    if (!row) return "";
    const auto& entry = *row;
    if (!entry) return "";
    return testing::read_file(entry->path);
  }

  // Whether any file under the data directory holds `text`.
  bool any_file_holds(const std::string& text) const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_dir())) {
      if (!entry.is_regular_file()) continue;
      if (testing::read_file(entry.path()).find(text) != std::string::npos) return true;
    }
    return false;
  }

  testing::TempDir dir_;
  testing::FakeProviderServer server_;
};

TEST_F(HostAgents, AChatTurnSpawnsAndAwaitsASubAgentWhoseReportStartsAContinuation) {
  std::string child_id;
  server_.respond_with(when_told(
      "Please delegate the apples",
      tool_call("toolu_spawn", "spawn_agent",
                Value{{"task", "Count the apples in the crate"}, {"label", "Apple counter"}})));
  server_.respond_with(when_answered("toolu_spawn", [](const Value& spawned) {
    return tool_call("toolu_await", "await_agents",
                     Value{{"agent_ids", Value::array({spawned.value("agent_id", "")})}});
  }));
  server_.respond_with(
      when_answered("toolu_await", [](const Value&) { return text_response({"All counted."}); }));
  server_.respond_with(
      when_told("Count the apples in the crate", text_response({"Seven apples."})));
  server_.respond_with(when_told("A background agent you launched earlier",
                                 text_response({"Your helper counted seven apples."})));

  auto host = start();
  const auto sent = ask(*host, "turn/send", Value{{"text", "Please delegate the apples"}});
  ASSERT_TRUE(sent.contains("turnId")) << sent.dump();
  const std::string thread_id = sent["threadId"].get<std::string>();
  const std::string chat_root = "agent:root:" + thread_id;

  // The user's turn ends, then the chat's continuation turn does.
  ASSERT_TRUE(wait_for(*host, [&](const Value& frame) {
    return ends_turn(frame, sent["turnId"].get<std::string>());
  }));
  std::string continuation_id;
  ASSERT_TRUE(wait_for(*host, [&](const Value& frame) {
    if (!is_turn_event(frame) || frame["params"]["agentId"] != chat_root) return false;
    const std::string turn = frame["params"]["turnId"].get<std::string>();
    if (turn == sent["turnId"].get<std::string>()) return false;
    continuation_id = turn;
    return ends_turn(frame, turn);
  })) << "no continuation turn";

  // The spawn's answer names the sub-agent and its thread.
  const auto spawned = answers_to("toolu_spawn");
  ASSERT_EQ(spawned.size(), 1u);
  child_id = spawned[0].value("agent_id", "");
  const std::string child_thread = spawned[0].value("thread_id", "");
  EXPECT_TRUE(child_id.starts_with("agent:apple-counter-")) << spawned[0].dump();
  EXPECT_EQ(spawned[0]["status"], "running");
  ASSERT_FALSE(child_thread.empty());
  ASSERT_TRUE(wait_for_agent_event(*host, "retired", child_id));

  // What the client saw of the tree: the chat root, then the sub-agent below
  // it, its own turn, its ending.
  const auto events = agent_events(host->seen);
  const auto find_event = [&](const std::string& kind, const std::string& agent) {
    return std::ranges::find_if(
        events, [&](const Value& e) { return e["kind"] == kind && e["agentId"] == agent; });
  };
  const auto root_spawned = find_event("spawned", chat_root);
  ASSERT_NE(root_spawned, events.end());
  EXPECT_FALSE(root_spawned->contains("parent"));
  EXPECT_EQ((*root_spawned)["label"], "chat");
  EXPECT_EQ((*root_spawned)["threadId"], thread_id);
  const auto child_spawned = find_event("spawned", child_id);
  ASSERT_NE(child_spawned, events.end());
  EXPECT_LT(root_spawned, child_spawned);
  EXPECT_EQ((*child_spawned)["parent"], chat_root);
  EXPECT_EQ((*child_spawned)["label"], "Apple counter");
  EXPECT_EQ((*child_spawned)["threadId"], child_thread);
  const auto child_done = find_event("statusChanged", child_id);
  ASSERT_NE(child_done, events.end());
  EXPECT_EQ((*child_done)["status"], "done");
  EXPECT_LT(child_done, find_event("retired", child_id));
  const auto awaiting = find_event("awaiting", chat_root);
  ASSERT_NE(awaiting, events.end());
  EXPECT_EQ((*awaiting)["waitingFor"], Value::array({child_id}));

  std::string child_text;
  bool child_completed = false;
  for (const auto& frame : host->seen) {
    if (!is_turn_event(frame) || frame["params"]["agentId"] != child_id) continue;
    EXPECT_EQ(frame["params"]["threadId"], child_thread);
    const auto& event = frame["params"]["event"];
    if (event["kind"] == "outputTextDelta") child_text += event["delta"].get<std::string>();
    if (event["kind"] == "completed") child_completed = true;
  }
  EXPECT_EQ(child_text, "Seven apples.");
  EXPECT_TRUE(child_completed);

  // The parent's next request carries the await's result; the report
  // reaches the chat as the input of its continuation turn.
  EXPECT_EQ(answers_to("toolu_await"),
            (std::vector<Value>{Value{
                {"results", Value::array({Value{{"agent_id", child_id}, {"status", "done"}}})}}}));
  const auto continued = requests_told("A background agent you launched earlier");
  ASSERT_EQ(continued.size(), 1u);
  EXPECT_TRUE(turn_input_text(continued[0])
                  .starts_with("A background agent you launched earlier \u2014 \"Apple counter\" "
                               "\u2014 finished.\n--- its result ---\nSeven apples.\n---"))
      << turn_input_text(continued[0]);
  EXPECT_EQ(requests_told("Count the apples in the crate").size(), 1u);
  EXPECT_EQ(host->finish(kAgentWait), 0);

  // The chat's transcript holds the sub-agent's work card and the
  // continuation's words; the sub-agent's thread holds its own exchange.
  const std::string chat = transcript_text(thread_id);
  EXPECT_NE(chat.find("Helper finished (Apple counter)"), std::string::npos) << chat;
  EXPECT_NE(chat.find("Your helper counted seven apples."), std::string::npos);
  const std::string sub_agent = transcript_text(child_thread);
  EXPECT_NE(sub_agent.find("Count the apples in the crate"), std::string::npos) << sub_agent;
  EXPECT_NE(sub_agent.find("Seven apples."), std::string::npos);
}

TEST_F(HostAgents, ASubAgentSpawnedOverTheWireIsCollectedOnceAndLeavesNoCard) {
  server_.respond_with(when_told("Sum the pears", text_response({"Twelve pears."})));
  auto host = start();
  const auto spawned =
      ask(*host, "agent/spawn", Value{{"task", "Sum the pears"}, {"label", "Pear summer"}});
  ASSERT_TRUE(spawned.contains("agentId")) << spawned.dump();
  const std::string id = spawned["agentId"].get<std::string>();
  EXPECT_TRUE(id.starts_with("agent:pear-summer-")) << id;
  EXPECT_EQ(spawned["status"], "running");
  EXPECT_FALSE(spawned["threadId"].get<std::string>().empty());

  // The summary is the sub-agent's result, as its mailbox keeps it.
  EXPECT_EQ(ask(*host, "agent/result", Value{{"agentId", id}}),
            (Value{{"agentId", id}, {"status", "done"}, {"summary", "Twelve pears."}}));
  EXPECT_EQ(ask(*host, "agent/result", Value{{"agentId", id}}),
            (Value{{"error",
                    {{"code", -32600},
                     {"message", "agent/result: " + id +
                                     " was not spawned over the wire (or was already "
                                     "collected)"}}}}));
  ASSERT_TRUE(wait_for_agent_event(*host, "retired", id));
  const auto events = agent_events(host->seen);
  const auto child_spawned = std::ranges::find_if(
      events, [&](const Value& e) { return e["kind"] == "spawned" && e["agentId"] == id; });
  ASSERT_NE(child_spawned, events.end());
  EXPECT_EQ((*child_spawned)["parent"], "agent:root");
  EXPECT_EQ(host->finish(kAgentWait), 0);

  // Nothing reported it anywhere: the supervisor has no chat to card.
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_FALSE(any_file_holds("Helper finished"));
}

TEST_F(HostAgents, TheDepthCapRefusesASubAgentsOwnSpawn) {
  // Over the wire the supervisor is one deep, its sub-agent two: at two the
  // sub-agent may not spawn, and its model is told why.
  store_settings({{"orchestration.maxDepth", 2}});
  server_.respond_with(when_told("Plan the orchard",
                                 tool_call("toolu_deeper", "spawn_agent",
                                           Value{{"task", "Plant a tree"}, {"label", "Planter"}})));
  server_.respond_with(when_answered(
      "toolu_deeper", [](const Value&) { return text_response({"Did it myself."}); }));
  auto host = start();
  const auto spawned =
      ask(*host, "agent/spawn", Value{{"task", "Plan the orchard"}, {"label", "Orchard"}});
  ASSERT_TRUE(spawned.contains("agentId")) << spawned.dump();
  const std::string id = spawned["agentId"].get<std::string>();
  EXPECT_EQ(ask(*host, "agent/result", Value{{"agentId", id}})["status"], "done");

  EXPECT_EQ(answers_to("toolu_deeper"),
            (std::vector<Value>{Value{
                {"status", "blocked"},
                {"reason",
                 "agent depth cap reached: the parent is already 2 deep and "
                 "orchestration.maxDepth = 2, so a child would exceed it. Do this work inline "
                 "instead of spawning another level."}}}));
  EXPECT_TRUE(requests_told("Plant a tree").empty());
  EXPECT_EQ(host->finish(kAgentWait), 0);
}

TEST_F(HostAgents, TheConcurrencyCapRefusesASpawnAndACancelStopsASubtree) {
  // Two sub-agents in their turns hold both slots: a sub-agent waiting on its own
  // spawn's answer, and the sub-agent it spawned, whose request never ends.
  store_settings({{"orchestration.maxConcurrency", 2}});
  server_.respond_with(when_told("Survey the hills",
                                 tool_call("toolu_scout", "spawn_agent",
                                           Value{{"task", "Walk the ridge"}, {"label", "Scout"}})));
  server_.respond_with(
      when_answered("toolu_scout", [](const Value&) { return ScriptedResponse::silence(); }));
  server_.respond_with(when_told("Walk the ridge", ScriptedResponse::silence()));
  auto host = start();
  const auto surveyor =
      ask(*host, "agent/spawn", Value{{"task", "Survey the hills"}, {"label", "Surveyor"}});
  ASSERT_TRUE(surveyor.contains("agentId")) << surveyor.dump();
  const std::string surveyor_id = surveyor["agentId"].get<std::string>();
  std::string scout_id;
  ASSERT_TRUE(wait_for(*host, [&](const Value& frame) {
    if (!is_agent_event(frame) || frame["params"]["event"]["kind"] != "spawned" ||
        frame["params"]["event"].value("parent", "") != surveyor_id) {
      return false;
    }
    scout_id = frame["params"]["event"]["agentId"].get<std::string>();
    return true;
  }));
  ASSERT_TRUE(server_.wait_for_requests(3, kAgentWait));

  EXPECT_EQ(ask(*host, "agent/spawn", Value{{"task", "One more"}}),
            (Value{{"error",
                    {{"code", -32600},
                     {"message",
                      "concurrency cap reached: orchestration.maxConcurrency = 2 background "
                      "agents are already live. Collect some with await_agents before spawning "
                      "more."}}}}));

  // Canceling the surveyor stops the scout below it too.
  EXPECT_EQ(ask(*host, "agent/cancel", Value{{"agentId", surveyor_id}}), (Value{{"canceled", 2}}));
  for (const auto& id : {surveyor_id, scout_id}) {
    ASSERT_TRUE(wait_for_agent_event(*host, "retired", id)) << id;
    const auto events = agent_events(host->seen);
    const auto status = std::ranges::find_if(
        events, [&](const Value& e) { return e["kind"] == "statusChanged" && e["agentId"] == id; });
    ASSERT_NE(status, events.end());
    EXPECT_EQ((*status)["status"], "canceled");
  }
  EXPECT_EQ(ask(*host, "agent/result", Value{{"agentId", surveyor_id}})["status"], "canceled");
  // Both slots are free again.
  server_.respond_with(when_told("Count the clouds", text_response({"Three."})));
  const auto next = ask(*host, "agent/spawn", Value{{"task", "Count the clouds"}});
  EXPECT_EQ(next["status"], "running") << next.dump();
  ASSERT_TRUE(next.contains("agentId"));
  EXPECT_EQ(ask(*host, "agent/result", Value{{"agentId", next["agentId"]}})["status"], "done");
  EXPECT_EQ(host->finish(kAgentWait), 0);
}

TEST_F(HostAgents, ARedirectInterruptsAHeldSubAgentWhoseNextTurnTakesTheNewTask) {
  server_.respond_with(when_told("Peel the oranges", ScriptedResponse::silence()));
  server_.respond_with(when_told("Juice the lemons instead", text_response({"Lemons juiced."})));
  auto host = start();
  const auto spawned =
      ask(*host, "agent/spawn", Value{{"task", "Peel the oranges"}, {"label", "Peeler"}});
  ASSERT_TRUE(spawned.contains("agentId")) << spawned.dump();
  const std::string id = spawned["agentId"].get<std::string>();
  ASSERT_TRUE(server_.wait_for_requests(1, kAgentWait));

  EXPECT_EQ(
      ask(*host, "agent/redirect", Value{{"agentId", id}, {"task", "Juice the lemons instead"}}),
      Value(nullptr));
  EXPECT_TRUE(server_.wait_for_client_disconnect(0, kAgentWait)) << "the held turn went on";
  EXPECT_EQ(ask(*host, "agent/result", Value{{"agentId", id}}),
            (Value{{"agentId", id}, {"status", "done"}, {"summary", "Lemons juiced."}}));
  const auto redirected = requests_told("Juice the lemons instead");
  ASSERT_EQ(redirected.size(), 1u);
  EXPECT_NE(last_message_text(redirected[0])
                .find("REDIRECT from the user \u2014 STOP your current work and do this "
                      "INSTEAD:\nJuice the lemons instead"),
            std::string::npos)
      << last_message_text(redirected[0]);
  // A finished sub-agent can be redirected no more.
  EXPECT_EQ(ask(*host, "agent/redirect", Value{{"agentId", id}, {"task", "More"}}),
            (Value{{"error",
                    {{"code", -32602},
                     {"message",
                      "agent/redirect: agent has already finished \u2014 nothing to "
                      "redirect"}}}}));
  EXPECT_EQ(host->finish(kAgentWait), 0);
}

TEST_F(HostAgents, AMessageToABusySubAgentReachesItsNextModelRequest) {
  // The sub-agent's first answer waits until the message has been delivered.
  std::promise<void> let_go;
  auto first_answer = text_response({"Melons weighed."});
  first_answer.hold = [released = let_go.get_future().share()] { released.wait(); };
  server_.respond_with(when_told("Weigh the melons", std::move(first_answer)));
  server_.respond_with(when_told("Also weigh the grapes", text_response({"Grapes weighed."})));
  auto host = start();
  const auto spawned =
      ask(*host, "agent/spawn", Value{{"task", "Weigh the melons"}, {"label", "Weigher"}});
  ASSERT_TRUE(spawned.contains("agentId")) << spawned.dump();
  const std::string id = spawned["agentId"].get<std::string>();
  ASSERT_TRUE(server_.wait_for_requests(1, kAgentWait));

  const auto sent =
      ask(*host, "agent/message",
          Value{{"from", "agent:root"}, {"to", id}, {"body", "Also weigh the grapes"}});
  let_go.set_value();
  EXPECT_EQ(sent, Value(nullptr));
  EXPECT_EQ(ask(*host, "agent/result", Value{{"agentId", id}}),
            (Value{{"agentId", id}, {"status", "done"}, {"summary", "Grapes weighed."}}));

  // The sub-agent's second request carries the message after its first
  // exchange; the client heard the message posted.
  const auto told = requests_told("Also weigh the grapes");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].body.find("Melons weighed."), std::string::npos) << told[0].body;
  EXPECT_EQ(requests_told("Weigh the melons").size(), 1u);
  const auto events = agent_events(host->seen);
  EXPECT_TRUE(std::ranges::any_of(events, [&](const Value& e) {
    return e["kind"] == "messagePosted" && e["to"] == id && e["body"] == "Also weigh the grapes";
  })) << Value(events).dump();
  EXPECT_EQ(host->finish(kAgentWait), 0);
}

}  // namespace
}  // namespace tavolen::tools
