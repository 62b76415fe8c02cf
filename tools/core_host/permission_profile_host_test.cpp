// The permission profile the user chooses in the settings, through the
// headless host: a write and a shell command of a turn ask first or run at
// once as the chosen profile says, from the next call on and after a
// restart, and the model is told the profile in force.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/config/config.h"
#include "core/storage/db.h"
#include "testing/fake_provider_server.h"
#include "testing/provider_wire.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"
#include "tools/core_host/host_exchanges.h"
#include "tools/core_host/host_session.h"
#include "tools/core_host/turn_wire.h"

namespace tavolen::tools {
namespace {

using jsonrpc::Value;
using std::chrono::milliseconds;
using testing::anthropic_tool_call;
using testing::FakeProviderServer;
using testing::ScriptedResponse;
using testing::TempDir;
using testing::text_response;

// How long a reply may take before the test gives up: only a bound for a
// hung host, so it is generous for a sanitized build on a loaded machine
// (the first request also waits for the host's boot).
constexpr milliseconds kProfileWait{60000};

// One tool call of a turn and how to tell that it ran.
struct ProfileCall {
  std::string tool;
  Value input;
  std::string ran_mark;  // in the tool result when the call ran
};

class HostProfiles : public ::testing::Test {
 protected:
  HostProfiles() { keep_root_files(data_dir()); }

  std::filesystem::path data_dir() const { return dir_.path() / "data"; }

  std::unique_ptr<HostSession> start() {
    auto session = std::make_unique<HostSession>(
        data_dir(), std::map<std::string, std::string>{
                        {"ANTHROPIC_BASE_URL", server_.base_url()},
                        {"ANTHROPIC_API_KEY", "sk-ant-test"},
                        {"HOME", (dir_.path() / "home").string()},
                        {"XDG_DATA_HOME", (dir_.path() / "home" / "data").string()},
                        {"XDG_CONFIG_HOME", (dir_.path() / "home" / "config").string()},
                    });
    EXPECT_TRUE(session->started());
    return session;
  }

  static void choose_profile(HostSession& host, const Value& value) {
    const auto id =
        host.request("config/set", Value{{"key", "permission_profile"}, {"value", value}});
    const auto reply = host.reply(id, kProfileWait);
    ASSERT_TRUE(reply && reply->contains("result")) << (reply ? reply->dump() : "no reply");
  }

  // A write into the vault: its file holds the content once it ran.
  ProfileCall file_write(const std::string& name) const {
    return {"fs_write", Value{{"path", name}, {"content", "written\n"}}, "bytesWritten"};
  }

  // A shell command whose output says it ran.
  static ProfileCall shell_command(const std::string& word) {
    return {"shell_run", Value{{"command", {"echo", word}}}, word};
  }

  // Runs one turn whose model makes `call`. When `asks`, the turn must wait
  // for the user, who declines; otherwise it must run the call unasked.
  // Gives the text of the first provider request of the turn.
  std::string run_call(HostSession& host, const std::string& call_id, const ProfileCall& call,
                       bool asks) {
    server_.enqueue(
        ScriptedResponse::event_stream(anthropic_tool_call(call_id, call.tool, call.input)));
    server_.enqueue(text_response({"done"}));
    const auto before = server_.requests().size();
    const auto sent_id = host.request("turn/send", Value{{"text", "please " + call.tool}});
    const auto sent = host.reply(sent_id, kProfileWait);
    EXPECT_TRUE(sent && sent->contains("result")) << (sent ? sent->dump() : "no reply");
    if (!sent || !sent->contains("result")) return {};
    const auto turn_id = (*sent)["result"]["turnId"].get<std::string>();

    const auto asked = [&](const Value& frame) {
      return is_turn_event(frame) && frame["params"]["turnId"] == turn_id &&
             frame["params"]["event"]["kind"] == "approvalRequested";
    };
    if (asks) {
      EXPECT_TRUE(host.read_until(asked, kProfileWait)) << "no approval was asked for";
      const auto answer =
          host.request("turn/approve", Value{{"toolUseId", call_id}, {"approve", false}});
      EXPECT_TRUE(host.reply(answer, kProfileWait).has_value());
    }
    EXPECT_TRUE(host.read_until([&](const Value& frame) { return ends_turn(frame, turn_id); },
                                kProfileWait))
        << "turn " << turn_id << " did not end";
    const auto events = events_of(host.seen, turn_id);
    bool approval_seen = false;
    for (const auto& event : events) approval_seen |= event["kind"] == "approvalRequested";
    EXPECT_EQ(approval_seen, asks);

    const auto requests = server_.requests();
    EXPECT_EQ(requests.size(), before + 2);
    if (requests.size() < before + 2) return {};
    const auto result = result_of_call(requests[before + 1], call_id);
    EXPECT_TRUE(result) << "the model did not get the result";
    if (result) {
      EXPECT_EQ(result->value("is_error", false), asks) << result->dump();
      const std::string text = result->dump();
      EXPECT_EQ(text.find(call.ran_mark) != std::string::npos, !asks) << text;
      EXPECT_EQ(text.find("rejected by user") != std::string::npos, asks) << text;
    }
    return requests[before].json().dump();
  }

  // The tool result the model reads in the request after a tool call.
  static std::optional<Value> result_of_call(const testing::ReceivedRequest& request,
                                             const std::string& tool_use_id) {
    const auto body = request.json();
    for (const auto& message : body["messages"]) {
      if (!message["content"].is_array()) continue;
      for (const auto& block : message["content"]) {
        if (block.value("type", "") == "tool_result" && block["tool_use_id"] == tool_use_id) {
          return block;
        }
      }
    }
    return std::nullopt;
  }

  TempDir dir_;
  FakeProviderServer server_;
};

TEST_F(HostProfiles, EachProfileAsksBeforeWritesAndCommandsOrLetsThemRunAsItSays) {
  struct Case {
    const char* name;
    Value stored;
    bool asks;
    std::string in_force;  // the profile the model is told of
  };
  const std::vector<Case> cases{
      {"read only", ":read_only", true, ":read_only"},
      {"default", "", false, ":workspace"},
      {"workspace", ":workspace", true, ":workspace"},
      {"workspace strict", ":workspace_strict", true, ":workspace_strict"},
      {"default again", nullptr, false, ":workspace"},
  };
  auto host = start();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    choose_profile(*host, c.stored);
    ++n;
    const std::string file = "profile-" + std::to_string(n) + ".md";
    for (const auto& call : {file_write(file), shell_command("ran-" + std::to_string(n))}) {
      SCOPED_TRACE(call.tool);
      const auto request =
          run_call(*host, "toolu_" + call.tool + "_" + std::to_string(n), call, c.asks);
      EXPECT_NE(request.find("active permission profile: " + c.in_force), std::string::npos)
          << request;
      if (c.in_force == ":workspace") {
        EXPECT_EQ(request.find("active permission profile: :workspace_strict"), std::string::npos);
      }
    }
    EXPECT_EQ(std::filesystem::exists(data_dir() / "vault" / file), !c.asks);
  }
  EXPECT_EQ(host->finish(kProfileWait), 0);
}

TEST_F(HostProfiles, AStoredProfileHoldsAfterARestartUntilTheUserChoosesAgain) {
  {
    auto host = start();
    choose_profile(*host, ":read_only");
    EXPECT_EQ(host->finish(kProfileWait), 0);
  }
  auto host = start();
  run_call(*host, "toolu_after_restart", file_write("after-restart.md"), true);
  run_call(*host, "toolu_shell_after_restart", shell_command("restarted"), true);
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "vault" / "after-restart.md"));

  choose_profile(*host, "");
  run_call(*host, "toolu_default_again", file_write("default-again.md"), false);
  EXPECT_EQ(testing::read_file(data_dir() / "vault" / "default-again.md"), "written\n");
  EXPECT_EQ(host->finish(kProfileWait), 0);
}

// A stored value naming no profile (left by an older version, or written
// into the database by another process, here the test) reads as
// ":read_only": writes and commands ask first, and the model is told so.
// The looser start-up profile is never what such a value falls back to.
TEST_F(HostProfiles, AStoredValueNamingNoProfileReadsAsReadOnly) {
  auto host = start();
  auto db = core::storage::Db::open(data_dir() / "tavolen.db");
  ASSERT_TRUE(db.has_value()) << db.error().to_string();
  const std::vector<Value> stored{
      ":everything", ":READ_ONLY", "read_only", " :workspace", 7, Value{{"name", ":workspace"}}};
  int n = 0;
  for (const auto& value : stored) {
    SCOPED_TRACE(value.dump());
    ASSERT_TRUE(core::config::Config(*db).set("permission_profile", value).has_value());
    ++n;
    const std::string file = "stray-" + std::to_string(n) + ".md";
    for (const auto& call : {file_write(file), shell_command("stray-" + std::to_string(n))}) {
      SCOPED_TRACE(call.tool);
      const auto request =
          run_call(*host, "toolu_stray_" + call.tool + "_" + std::to_string(n), call, true);
      EXPECT_NE(request.find("active permission profile: :read_only"), std::string::npos)
          << request;
    }
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "vault" / file));
  }
  EXPECT_EQ(host->finish(kProfileWait), 0);
}

}  // namespace
}  // namespace tavolen::tools
