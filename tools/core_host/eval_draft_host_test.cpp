// A draft eval case made of a response the host recorded: a turn against
// the fake provider that writes a file, then "eval/captureDraft" on it.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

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

constexpr milliseconds kDraftWait{120000};

TEST(HostEvalDraft, ARecordedResponseBecomesADraftCase) {
  testing::TempDir dir;
  testing::FakeProviderServer server;
  server.enqueue(ScriptedResponse::event_stream(anthropic_tool_call(
      "toolu_plan", "fs_write", Value{{"path", "notes/plan.md"}, {"content", "step one\n"}})));
  server.enqueue(text_response({"Plan written."}));
  HostSession host(dir.path() / "data", {{"ANTHROPIC_BASE_URL", server.base_url()},
                                         {"ANTHROPIC_API_KEY", "sk-ant-test"},
                                         {"HOME", (dir.path() / "home").string()}});
  ASSERT_TRUE(host.started());

  const auto sent =
      host.reply(host.request("turn/send", Value{{"text", "Write the plan"}}), kDraftWait);
  if (!sent || !sent->contains("result")) FAIL() << (sent ? sent->dump() : "no reply");
  const std::string thread_id = (*sent)["result"]["threadId"];
  const std::string turn_id = (*sent)["result"]["turnId"];
  ASSERT_TRUE(
      host.read_until([&](const Value& frame) { return ends_turn(frame, turn_id); }, kDraftWait));

  const auto drafted = host.reply(
      host.request("eval/captureDraft", Value{{"threadId", thread_id}, {"responseIndex", 0}}),
      kDraftWait);
  if (!drafted || !drafted->contains("result")) {
    FAIL() << (drafted ? drafted->dump() : "no reply");
  }
  const Value& draft = (*drafted)["result"];
  EXPECT_EQ(draft["messages"], Value::parse(R"([{"content":"Write the plan","role":"user"}])"));
  EXPECT_EQ(draft["responseText"], "Plan written.");
  // The tool is expected on the path it was given, as a pattern.
  EXPECT_EQ(draft["trajectoryTools"],
            Value::parse(R"([{"args_regex":"notes/plan\\.md","tool":"fs_write"}])"));
  EXPECT_EQ(draft["description"], "Draft eval captured from a dev-mode conversation turn.");
  const std::string id = draft["id"];
  EXPECT_FALSE(id.empty());
  // The file the response wrote is offered as evidence.
  ASSERT_EQ(draft["fileCandidates"].size(), 1u) << draft.dump();
  const Value& file = draft["fileCandidates"][0];
  EXPECT_TRUE(file["path"].get<std::string>().ends_with("notes/plan.md")) << file.dump();
  EXPECT_EQ(file["bytes"], 9);
  // The case as YAML names the same message, tool and id.
  const std::string yaml = draft["yaml"];
  EXPECT_NE(yaml.find(id), std::string::npos) << yaml;
  EXPECT_NE(yaml.find("Write the plan"), std::string::npos) << yaml;
  EXPECT_NE(yaml.find("fs_write"), std::string::npos) << yaml;
  EXPECT_NE(yaml.find("args_regex"), std::string::npos) << yaml;

  // A response the thread does not have.
  const auto beyond = host.reply(
      host.request("eval/captureDraft", Value{{"threadId", thread_id}, {"responseIndex", 1}}),
      kDraftWait);
  if (!beyond || !beyond->contains("error")) FAIL() << "no error for a response beyond the last";
  EXPECT_EQ((*beyond)["error"]["message"], "no recorded trajectory for response index 1");
  EXPECT_EQ(host.finish(kDraftWait), 0);
}

}  // namespace
}  // namespace tavolen::tools
