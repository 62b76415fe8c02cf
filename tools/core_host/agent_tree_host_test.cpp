// The agent tree through the headless host: a helper's task mailbox, the
// roster brought back after a restart, and the methods that list, open and
// message agents.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/agents/roster_statements.h"
#include "core/storage/db.h"
#include "testing/anthropic_answers.h"
#include "testing/fake_provider_server.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"
#include "tools/core_host/host_exchanges.h"
#include "tools/core_host/host_session.h"
#include "tools/core_host/turn_wire.h"

namespace tavolen::tools {
namespace {

using core::agents::AgentStatus;
using core::agents::RosterRow;
using jsonrpc::Value;
using std::chrono::milliseconds;
using testing::FakeProviderServer;
using testing::ScriptedResponse;
using testing::TempDir;

constexpr milliseconds kTreeWait{120000};

class HostAgentTree : public ::testing::Test {
 protected:
  HostAgentTree() { keep_root_files(data_dir()); }

  std::filesystem::path data_dir() const { return dir_.path() / "data"; }
  std::filesystem::path task_file(const std::string& key, const std::string& name) const {
    return dir_.path() / "agents" / "acp" / "tasks" / key / name;
  }

  std::unique_ptr<HostSession> start() {
    const std::map<std::string, std::string> env{
        {"ANTHROPIC_BASE_URL", server_.base_url()},
        {"ANTHROPIC_API_KEY", "sk-ant-test"},
        {"HOME", (dir_.path() / "home").string()},
        {"TAVOLEN_AGENT_BASE_DIR", (dir_.path() / "agents").string()},
    };
    auto session = std::make_unique<HostSession>(data_dir(), env);
    EXPECT_TRUE(session->started());
    return session;
  }

  static Value call(HostSession& host, const std::string& method,
                    std::optional<Value> params = std::nullopt) {
    const auto id = host.request(method, std::move(params));
    auto reply = host.reply(id, kTreeWait);
    if (!reply) return Value{{"error", "no reply"}};
    return reply->contains("result") ? (*reply)["result"] : Value{{"error", (*reply)["error"]}};
  }

  // Rows written straight into the roster before the host starts.
  void seed(const std::vector<RosterRow>& rows) const {
    auto db = core::storage::Db::open(data_dir() / "tavolen.db");
    ASSERT_TRUE(db.has_value());
    for (const auto& row : rows) ASSERT_TRUE(core::agents::upsert_running_agent_row(*db, row));
  }

  TempDir dir_;
  FakeProviderServer server_;
};

RosterRow seeded(const std::string& id, const std::optional<std::string>& parent,
                 std::int64_t created_at, AgentStatus status = AgentStatus::kCompleted) {
  RosterRow row;
  row.id = protocol::AgentId(id);
  if (parent) row.parent_id.emplace(*parent);
  row.status = status;
  row.label = "seeded";
  row.thread_id = protocol::ThreadId("key-" + std::to_string(created_at));
  row.created_at = created_at;
  return row;
}

std::vector<std::string> ids_in(const Value& answer) {
  std::vector<std::string> ids;
  for (const auto& agent : answer.at("agents"))
    ids.push_back(agent.at("agentId").get<std::string>());
  return ids;
}

TEST_F(HostAgentTree, ASpawnedSubAgentLeavesItsStatusResultAndCardAndComesBackAfterARestart) {
  server_.enqueue(ScriptedResponse::event_stream(
      testing::anthropic_tool_call("toolu_1", "spawn_agent",
                                   {{"task", "Check the numbers"},
                                    {"label", "Checker"},
                                    {"task_title", "Numbers checked"},
                                    {"goals", {"sum matches"}}})));
  // The helper, the parent's next request and the continuation all hear this.
  for (int i = 0; i < 4; ++i) server_.enqueue(testing::text_response({"Done."}));

  std::string child, key;
  {
    auto host = start();
    const auto sent = call(*host, "turn/send", Value{{"text", "Please delegate"}});
    ASSERT_TRUE(sent.contains("turnId")) << sent.dump();
    const bool finished = host->read_until(
        [&](const Value& frame) {
          if (frame.value("method", "") != "agent/event") return false;
          const auto& event = frame["params"]["event"];
          const std::string agent = event.value("agentId", "");
          if (event["kind"] == "spawned" && !agent.starts_with("agent:root")) {
            child = agent;
            key = event["threadId"].get<std::string>();
          }
          return event["kind"] == "statusChanged" && agent == child && event["status"] == "done";
        },
        kTreeWait);
    ASSERT_TRUE(finished) << "the helper did not finish";

    const std::string status = testing::read_file(task_file(key, "status.md"));
    EXPECT_TRUE(status.starts_with("---\nstate: completed\nowner: " + child + "\n---\n- "))
        << status;
    const auto spawned_at = status.find(" working: spawned\n");
    const auto completed_at = status.find(" completed: completed\n");
    ASSERT_NE(spawned_at, std::string::npos) << status;
    ASSERT_NE(completed_at, std::string::npos) << status;
    EXPECT_LT(spawned_at, completed_at);
    EXPECT_EQ(testing::read_file(task_file(key, "result.md")), "Done.");
    EXPECT_EQ(testing::read_file(task_file(key, "task_card.json")),
              R"({"taskTitle":"Numbers checked","goals":["sum matches"]})");

    EXPECT_EQ(call(*host, "tasks/get", Value{{"agentId", child}}),
              (Value{{"agentId", child},
                     {"taskKey", key},
                     {"card", {{"taskTitle", "Numbers checked"}, {"goals", {"sum matches"}}}},
                     {"artifact", {{"fileName", "result.md"}, {"content", "Done."}}}}));
    EXPECT_EQ(call(*host, "tasks/get", Value{{"agentId", "agent:gone"}}),
              (Value{{"error", {{"code", -32602}, {"message", "unknown agent `agent:gone`"}}}}));
    EXPECT_EQ(host->finish(kTreeWait), 0);
  }
  {
    auto host = start();
    const auto listed = call(*host, "agent/list");
    bool found = false;
    for (const auto& agent : listed.at("agents")) {
      if (agent["agentId"] != child) continue;
      found = true;
      EXPECT_EQ(agent["status"], "done");
      EXPECT_EQ(agent["label"], "Checker");
      EXPECT_EQ(agent["threadId"], key);
    }
    EXPECT_TRUE(found) << listed.dump();
    EXPECT_EQ(host->finish(kTreeWait), 0);
  }
}

TEST_F(HostAgentTree, AResumedChatBringsItsSubAgentsBackOnceHoweverOftenItIsResumed) {
  server_.enqueue(ScriptedResponse::event_stream(testing::anthropic_tool_call(
      "toolu_1", "spawn_agent", {{"task", "Sort the letters"}, {"label", "Sorter"}})));
  for (int i = 0; i < 4; ++i) server_.enqueue(testing::text_response({"Sorted."}));

  std::string thread, child;
  {
    auto host = start();
    const auto sent = call(*host, "turn/send", Value{{"text", "Please delegate the sorting"}});
    ASSERT_TRUE(sent.contains("threadId")) << sent.dump();
    thread = sent["threadId"].get<std::string>();
    ASSERT_TRUE(host->read_until(
        [&](const Value& frame) {
          if (frame.value("method", "") != "agent/event") return false;
          const auto& event = frame["params"]["event"];
          const std::string agent = event.value("agentId", "");
          if (event["kind"] == "spawned" && !agent.starts_with("agent:root")) child = agent;
          return event["kind"] == "statusChanged" && agent == child && event["status"] == "done";
        },
        kTreeWait))
        << "the helper did not finish";
    EXPECT_EQ(host->finish(kTreeWait), 0);
  }
  const std::string chat_root = "agent:root:" + thread;
  std::vector<std::string> expected = {chat_root, child};
  std::ranges::sort(expected);

  auto host = start();
  for (const std::string text : {"Back again", "And once more"}) {
    server_.enqueue(testing::text_response({"Noted."}));
    const auto resumed = call(*host, "turn/send", Value{{"text", text}, {"threadId", thread}});
    ASSERT_EQ(resumed.value("threadId", ""), thread) << resumed.dump();
    const std::string turn = resumed["turnId"].get<std::string>();
    ASSERT_TRUE(
        host->read_until([&](const Value& frame) { return ends_turn(frame, turn); }, kTreeWait))
        << text;
    EXPECT_EQ(ids_in(call(*host, "agent/list", Value{{"root", chat_root}})), expected) << text;
    EXPECT_EQ(call(*host, "tasks/list", Value{{"root", chat_root}})["total"], 1) << text;
  }
  EXPECT_EQ(host->finish(kTreeWait), 0);
}

TEST_F(HostAgentTree, ARestartReloadsTheSeededRosterAndTheMethodsReadIt) {
  std::vector<RosterRow> rows = {seeded("agent:root:th_seed", std::nullopt, 1),
                                 seeded("agent:orphan", "agent:ghost", 2)};
  for (int i = 1; i <= 9; ++i) {
    rows.push_back(seeded("agent:task-" + std::to_string(i), "agent:root:th_seed", 10 + i));
  }
  // Cut off by the restart: one recorded its end, one never did.
  rows.push_back(seeded("agent:ended", "agent:task-1", 30, AgentStatus::kRunning));
  rows.push_back(seeded("agent:cut", "agent:task-1", 31, AgentStatus::kRunning));
  rows.back().visibility = protocol::AgentVisibility::kHidden;
  seed(rows);
  std::filesystem::create_directories(task_file("key-30", "status.md").parent_path());
  testing::write_file(task_file("key-30", "status.md"), "---\nstate: completed\n---\n");

  auto host = start();
  const auto all = call(*host, "agent/list");
  const auto all_ids = ids_in(all);
  EXPECT_EQ(std::ranges::count(all_ids, "agent:orphan"), 0) << all.dump();  // dangling: dropped
  EXPECT_EQ(ids_in(call(*host, "agent/list", Value{{"root", "agent:task-1"}})),
            (std::vector<std::string>{"agent:cut", "agent:ended", "agent:task-1"}));
  EXPECT_EQ(
      ids_in(call(*host, "agent/list", Value{{"root", "agent:task-1"}, {"visibleOnly", true}})),
      (std::vector<std::string>{"agent:ended", "agent:task-1"}));
  const auto subtree = call(*host, "agent/list", Value{{"root", "agent:task-1"}});
  std::map<std::string, std::string> statuses;
  for (const auto& agent : subtree["agents"]) {
    statuses[agent["agentId"].get<std::string>()] = agent["status"].get<std::string>();
  }
  EXPECT_EQ(statuses["agent:ended"], "done");
  EXPECT_EQ(statuses["agent:cut"], "canceled");
  EXPECT_NE(testing::read_file(task_file("key-31", "status.md")).find(" canceled: canceled\n"),
            std::string::npos);

  const auto page =
      call(*host, "tasks/list", Value{{"root", "agent:root:th_seed"}, {"offset", 7}, {"limit", 5}});
  EXPECT_EQ(page["total"], 11) << page.dump();
  EXPECT_EQ(ids_in(page), (std::vector<std::string>{"agent:task-4", "agent:task-3", "agent:task-2",
                                                    "agent:task-1"}));
  const auto tasks_only =
      call(*host, "tasks/list", Value{{"root", "agent:task-1"}, {"offset", 1}, {"limit", 5}});
  EXPECT_EQ(tasks_only["total"], 3);
  EXPECT_EQ(ids_in(tasks_only), (std::vector<std::string>{"agent:ended", "agent:task-1"}));
  const auto empty = call(*host, "tasks/list", Value{{"limit", 0}});
  EXPECT_EQ(empty["agents"], Value::array());
  EXPECT_EQ(empty["total"], 11);

  // "agent/message" refuses in order: the flag first, then the sender, then
  // where the recipient stands.
  const auto refused = [&](Value params) {
    return call(*host, "agent/message", std::move(params))["error"];
  };
  ASSERT_EQ(call(*host, "config/set", Value{{"key", "flags.inapp_orchestrate"}, {"value", false}}),
            Value(nullptr));
  EXPECT_EQ(refused(Value{{"from", " bad"}, {"to", "agent:cut"}, {"body", "x"}})["code"], -32600);
  ASSERT_EQ(call(*host, "config/set", Value{{"key", "flags.inapp_orchestrate"}, {"value", true}}),
            Value(nullptr));
  struct Case {
    std::string from;
    std::string to;
    std::string message;
  };
  const Case cases[] = {
      {" bad", "agent:cut", "invalid sender endpoint: invalid endpoint id: \" bad\""},
      {"agent:task-1", "agent:cut",
       "invalid sender endpoint: a connection speaks only for the user's roots"},
      {"agent:root", "agent:cut",
       "agent/message recipient agent:cut is not in sender agent:root's subtree"},
      {"agent:root:th_seed", "agent:cut",
       "agent/message recipient agent:cut has finished (no turn to receive it)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refused(Value{{"from", c.from}, {"to", c.to}, {"body", "x"}}),
              (Value{{"code", -32602}, {"message", c.message}}));
  }
  EXPECT_EQ(host->finish(kTreeWait), 0);
}

}  // namespace
}  // namespace tavolen::tools
