// The vault's agent roles and skills through the headless host, against the
// fake provider: the boot installs the built-in flavors, and a turn's model
// loads a skill with the "skill" tool (a slug that would leave the skills
// folder is refused as a tool result).

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "testing/anthropic_answers.h"
#include "testing/fake_provider_server.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"
#include "tools/core_host/host_session.h"
#include "tools/core_host/turn_wire.h"

namespace tavolen::tools {
namespace {

namespace fs = std::filesystem;
using jsonrpc::Value;
using std::chrono::milliseconds;
using testing::anthropic_tool_call;
using testing::ScriptedResponse;
using testing::text_response;

constexpr milliseconds kRoleTurnWait{120000};

// The tool result block of `call_id` in a provider request, as its text.
std::string tool_result_text(const testing::ReceivedRequest& request, const std::string& call_id) {
  const Value body = request.json();
  for (const auto& message : body["messages"]) {
    for (const auto& block : message["content"]) {
      if (block.value("type", "") != "tool_result" || block["tool_use_id"] != call_id) continue;
      const Value& content = block["content"];
      if (content.is_string()) return content.get<std::string>();
      for (const auto& part : content) {
        if (part.value("type", "") == "text") return part["text"].get<std::string>();
      }
    }
  }
  return "no result";
}

class HostRolesAndSkills : public ::testing::Test {
 protected:
  fs::path vault() const { return dir_.path() / "data" / "vault"; }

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

  testing::TempDir dir_;
  testing::FakeProviderServer server_;
};

TEST_F(HostRolesAndSkills, TheBootSeedsFlavorsAndATurnLoadsASkill) {
  fs::create_directories(vault() / ".tavolen" / "skills" / "notes");
  testing::write_file(vault() / ".tavolen" / "skills" / "notes" / "SKILL.md",
                      "---\nname: Notes\ndescription: Keep notes\n---\n\nWrite them down.\n");
  server_.enqueue(ScriptedResponse::event_stream(
      anthropic_tool_call("toolu_skill", "skill", Value{{"slug", "notes"}})));
  server_.enqueue(ScriptedResponse::event_stream(
      anthropic_tool_call("toolu_out", "skill", Value{{"slug", "../flavors"}})));
  server_.enqueue(text_response({"Loaded."}));

  auto host = start();
  const auto id = host->request("turn/send", Value{{"text", "follow the notes skill"}});
  const auto reply = host->reply(id, kRoleTurnWait);
  if (!reply || !reply->contains("result")) FAIL() << "the turn was not started";
  const auto turn_id = (*reply)["result"]["turnId"].get<std::string>();
  ASSERT_TRUE(host->read_until([&](const Value& frame) { return ends_turn(frame, turn_id); },
                               kRoleTurnWait));

  // The turn was served, so the boot is done.
  std::set<std::string> flavors;
  for (const auto& entry : fs::directory_iterator(vault() / ".tavolen" / "flavors")) {
    flavors.insert(entry.path().filename().string());
  }
  EXPECT_EQ(flavors,
            (std::set<std::string>{"analyst", "architect", "builder", "designer", "planner",
                                   "researcher", "reviewer", "secretary", "tester"}));
  EXPECT_EQ(testing::read_file(vault() / ".tavolen" / "flavors" / "secretary" / "tavolen.yaml"),
            "preferred_executors:\n  - subagent\ncan_spawn: any\n");

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(Value::parse(tool_result_text(requests[1], "toolu_skill")),
            (Value{{"body", "Write them down.\n"},
                   {"description", "Keep notes"},
                   {"name", "Notes"},
                   {"slug", "notes"},
                   {"tier", "read_only"}}));
  EXPECT_EQ(tool_result_text(requests[2], "toolu_out"),
            "invalid params: skill is not a single path component: ../flavors");
  EXPECT_EQ(host->finish(kRoleTurnWait), 0);
}

}  // namespace
}  // namespace tavolen::tools
