// The model's dashboard tools in a turn through the headless host, against
// the fake provider: mutate_ui, exec and wait, each answer read back from the
// next model request, and a wait settled by the client's "code_mode/report"
// while the host's one runtime thread goes on serving.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "testing/anthropic_answers.h"
#include "testing/fake_provider_server.h"
#include "testing/provider_wire.h"
#include "testing/temp_dir.h"
#include "tools/core_host/host_session.h"
#include "tools/core_host/turn_wire.h"

namespace tavolen::tools {
namespace {

using jsonrpc::Value;
using std::chrono::milliseconds;
using testing::anthropic_tool_call;
using testing::ScriptedResponse;
using testing::text_response;

constexpr milliseconds kTurnWait{120000};

// The tool result block of `call_id` in a provider request.
std::optional<Value> answered_tool_call(const testing::ReceivedRequest& request,
                                        const std::string& call_id) {
  const Value body = request.json();
  for (const auto& message : body["messages"]) {
    for (const auto& block : message["content"]) {
      if (block.value("type", "") == "tool_result" && block["tool_use_id"] == call_id) return block;
    }
  }
  return std::nullopt;
}

// The content of a tool result as the JSON value the tool answered.
Value answered_value(const std::optional<Value>& block) {
  if (!block) return Value("no result");
  const Value& content = (*block)["content"];
  if (content.is_string()) return Value::parse(content.get<std::string>());
  for (const auto& part : content) {
    if (part.value("type", "") == "text") return Value::parse(part["text"].get<std::string>());
  }
  return Value("no text");
}

class HostDashboardTurns : public ::testing::Test {
 protected:
  std::unique_ptr<HostSession> start() {
    const std::map<std::string, std::string> env{
        {"ANTHROPIC_BASE_URL", server_.base_url()},
        {"ANTHROPIC_API_KEY", "sk-ant-test"},
        {"HOME", (dir_.path() / "home").string()},
        {"XDG_DATA_HOME", (dir_.path() / "home" / "data").string()},
        {"XDG_CONFIG_HOME", (dir_.path() / "home" / "config").string()},
    };
    auto session = std::make_unique<HostSession>(dir_.path() / "data", env);
    EXPECT_TRUE(session->started());
    return session;
  }

  static std::string send_turn(HostSession& host, const std::string& text) {
    const auto id = host.request("turn/send", Value{{"text", text}});
    const auto reply = host.reply(id, kTurnWait);
    if (!reply || !reply->contains("result")) return "";
    return (*reply)["result"]["turnId"].get<std::string>();
  }

  static bool notified(const HostSession& host, const Value& notification) {
    for (const auto& frame : host.seen) {
      if (Value(frame.value("method", "")) == notification["method"] &&
          frame["params"] == notification["params"]) {
        return true;
      }
    }
    return false;
  }

  testing::TempDir dir_;
  testing::FakeProviderServer server_;
};

TEST_F(HostDashboardTurns, TheModelPlacesRunsAndWaitsForACell) {
  const Value widget = {
      {"id", "spark"},
      {"kind", "code_mode"},
      {"props", {{"cell_id", "spark"}, {"code", "api.paint(s)"}, {"title", "Spark"}}}};
  const Value patch =
      Value::array({{{"op", "add"}, {"path", "/root/children/0/children/-"}, {"value", widget}}});
  server_.enqueue(ScriptedResponse::event_stream(
      anthropic_tool_call("toolu_ui", "mutate_ui", Value{{"patch", patch}, {"reason", "spark"}})));
  server_.enqueue(ScriptedResponse::event_stream(anthropic_tool_call(
      "toolu_exec", "exec", Value{{"cell_id", "spark"}, {"code", "api.paint(s)"}})));
  server_.enqueue(ScriptedResponse::event_stream(anthropic_tool_call(
      "toolu_wait", "wait", Value{{"cell_id", "spark"}, {"timeout_ms", 120000}})));
  server_.enqueue(text_response({"Placed."}));
  server_.enqueue(text_response({"Seen."}));

  auto host = start();
  const auto turn_id = send_turn(*host, "add a sparkline");
  ASSERT_FALSE(turn_id.empty());
  // The interface's side: once the cell is announced it fetches the code,
  // runs it and reports the scene, all while the model's wait is pending.
  ASSERT_TRUE(host->read_until(
      [](const Value& frame) { return frame.value("method", "") == "code_mode/changed"; },
      kTurnWait));
  const auto fetched = host->request("code_mode/get", Value{{"cellId", "spark"}});
  const auto fetched_reply = host->reply(fetched, kTurnWait);
  if (!fetched_reply) FAIL() << "code_mode/get was not answered";
  EXPECT_EQ((*fetched_reply)["result"], (Value{{"cellId", "spark"},
                                               {"code", "api.paint(s)"},
                                               {"error", nullptr},
                                               {"scene", nullptr},
                                               {"status", "running"}}));
  ASSERT_TRUE(host->read_until(
      [](const Value& frame) {
        return is_turn_event(frame) && frame["params"]["event"]["kind"] == "toolUseRequested" &&
               frame["params"]["event"].dump().find("toolu_wait") != std::string::npos;
      },
      kTurnWait));
  const Value scene = Value::parse(R"({"ops":[{"op":"line","x1":0,"y1":0,"x2":10,"y2":5}]})");
  const auto reported =
      host->request("code_mode/report", Value{{"cellId", "spark"}, {"scene", scene}});
  const auto reported_reply = host->reply(reported, kTurnWait);
  if (!reported_reply) FAIL() << "code_mode/report was not answered";
  EXPECT_EQ((*reported_reply)["result"], Value(nullptr));
  ASSERT_TRUE(
      host->read_until([&](const Value& frame) { return ends_turn(frame, turn_id); }, kTurnWait));

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(answered_value(answered_tool_call(requests[1], "toolu_ui")), (Value{{"version", 2}}));
  EXPECT_EQ(answered_value(answered_tool_call(requests[2], "toolu_exec")),
            Value::parse(R"({"cell_id":"spark","status":"running"})"));
  EXPECT_EQ(answered_value(answered_tool_call(requests[3], "toolu_wait")),
            (Value{{"cell_id", "spark"},
                   {"error", nullptr},
                   {"scene", Value::parse(R"({"ops":[{"op":"line","x1":0.0,"x2":10.0,"y1":0.0,)"
                                          R"("y2":5.0}]})")},
                   {"status", "done"}}));
  EXPECT_TRUE(
      notified(*host, Value{{"method", "ui_layout/changed"}, {"params", {{"version", 2}}}}));
  EXPECT_TRUE(
      notified(*host, Value{{"method", "code_mode/changed"}, {"params", {{"cellId", "spark"}}}}));

  // The next turn's context outlines the layout with the placed widget.
  const auto next = send_turn(*host, "what is on the dashboard?");
  ASSERT_TRUE(
      host->read_until([&](const Value& frame) { return ends_turn(frame, next); }, kTurnWait));
  ASSERT_EQ(server_.requests().size(), 5u);
  EXPECT_NE(server_.requests()[4].body.find(
                "/root/children/0/children/1  code_mode #spark \\\"Spark\\\""),
            std::string::npos);
  EXPECT_EQ(host->finish(kTurnWait), 0);
}

}  // namespace
}  // namespace tavolen::tools
