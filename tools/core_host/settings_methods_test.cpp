// Settings, API keys and the user's profile through the headless host: the
// answers, the exact errors for bad params, the Anthropic key check against
// the fake provider server, and what survives a restart of the host.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/config/config.h"
#include "core/storage/app_state.h"
#include "core/storage/db.h"
#include "jsonrpc/json_writer.h"
#include "testing/fake_provider_server.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"
#include "tools/core_host/host_exchanges.h"
#include "tools/core_host/host_session.h"

namespace tavolen::tools {
namespace {

using jsonrpc::Value;
using tavolen::testing::FakeProviderServer;
using tavolen::testing::ScriptedResponse;
using tavolen::testing::TempDir;

Value stored_keys(const std::filesystem::path& data_dir) {
  const auto file = data_dir / "credentials.json";
  if (!std::filesystem::exists(file)) return Value::object();
  return Value::parse(tavolen::testing::read_file(file));
}

class SettingsMethodsTest : public ::testing::Test {
 protected:
  std::filesystem::path data_dir() const { return temp_.path() / "data"; }
  std::filesystem::path vault() const { return data_dir() / "vault"; }
  HostReplies exchange(const std::vector<Exchange>& exchanges) {
    return expect_exchanges(exchanges, data_dir(), temp_.path());
  }
  // Takes away the profile each boot lays down where there is none, from
  // inside the running host.
  static Exchange delete_profile() {
    return {"fs/delete", R"({"path":".tavolen/profile.md","permanent":true})", "null"};
  }
  std::filesystem::path profile() const { return vault() / ".tavolen" / "profile.md"; }
  TempDir temp_;
};

TEST_F(SettingsMethodsTest, AnswersAndRefusesByTheirParams) {
  const IsolatedKeys keys(data_dir());
  const std::string info = R"("serverInfo":{"name":"tavolen-app","version":"0.1.0"})";
  const std::string builtins =
      R"([{"help":"List available commands.","name":"help"},)"
      R"({"help":"Recall from memory.","name":"memory"},)"
      R"({"help":"Forget a memory.","name":"forget"},)"
      R"({"help":"Reload skills / workflows from the vault.","name":"reload"},)"
      R"({"help":"Show workflows.","name":"workflows"},)"
      R"({"help":"Show skills.","name":"skills"},)"
      R"({"help":"Open the identity (profile) editor.","name":"identity"},)"
      R"({"help":"Set this chat's model + thinking level.","name":"model"},)"
      R"({"help":"Open or manage projects.","name":"project"},)"
      R"({"help":"Run a workflow now.","name":"run"},)"
      R"({"help":"Start a new conversation.","name":"clear"}])";
  exchange({
      delete_profile(),
      // the handshake: negotiated only for a protocol version other than 0
      {"initialize", std::nullopt, R"({"capabilities":{},)" + info + "}"},
      {"initialize", R"({"clientInfo":{"name":"t"},"protocolVersion":0})",
       R"({"capabilities":{},)" + info + "}"},
      {"initialize", R"({"clientInfo":{"name":"t"},"protocolVersion":7})",
       R"({"capabilities":{"acp":{"peerMessage":true,"spawn":true}},"protocolVersion":1,)" + info +
           "}"},
      {"initialize", R"({"protocolVersion":"x"})",
       invalid_text("invalid type: string \"x\", expected u32")},
      {"initialized", R"({"anything":1})", "null"},
      // keys: provider names are exact, the key is required
      {"auth/setKey", R"({"provider":"OpenAI","key":"k"})",
       invalid_text("unknown provider `OpenAI`")},
      {"auth/setKey", R"({"provider":"openai"})", invalid_text("missing `key`")},
      {"auth/setKey", R"({"key":7})", invalid_text("missing `key`")},
      {"auth/clear", R"({"provider":"Gemini"})", invalid_text("unknown provider `Gemini`")},
      // the profile
      {"identity/set", R"({"content":"x"})", invalid_text("missing `slot`")},
      {"identity/set", R"({"slot":"identity"})", invalid_text("missing `content`")},
      {"identity/set", R"({"slot":"Identity","content":"x"})",
       invalid_text("unknown slot `Identity`")},
      {"identity/get", std::nullopt, R"({"identity":"","pinned_context":"","preferences":""})"},
      // fixed lists
      {"permissionProfile/list", std::nullopt,
       R"({"profiles":[{"approval":"onRequest","id":":read_only","network":false,"writable":false},)"
       R"({"approval":"onRequest","id":":workspace","network":false,"writable":true},)"
       R"({"approval":"unlessTrusted","id":":workspace_strict","network":false,"writable":true}]})"},
      {"slash/commands", std::nullopt, R"({"commands":)" + builtins + "}"},
      {"workspace/scopes", std::nullopt, json(Value{{"global", vault().string()}})},
      {"skills/list", std::nullopt, R"({"errors":0,"items":[]})"},
  });
}

TEST_F(SettingsMethodsTest, SkillsAreListedFromTheVaultsSkillsFolder) {
  const IsolatedKeys keys(data_dir());
  exchange({{"initialized", std::nullopt, "null"}});
  const auto skill = [this](const std::string& slug, const std::string& file,
                            const std::string& text) {
    put_file(vault() / ".tavolen" / "skills" / slug / file, text);
  };
  skill("research", "SKILL.md",
        "---\nname: Research\ndescription: Dig into a topic\n---\nSteps.\n");
  skill("draft", "SKILL.md", "---\nname: Draft\ndescription: Write a draft\n---\nWrite.\n");
  skill("draft", "tavolen.yaml",
        "dependencies:\n  tools:\n    - {name: fs_write, effect: write}\n");
  skill("asleep", "SKILL.md", "---\nname: Asleep\ndescription: Not now\n---\n");
  skill("asleep", ".disabled", "");
  skill("malformed", "SKILL.md", "---\nname: [unclosed\ndescription: x\n---\n");
  skill("no-fences", "SKILL.md", "name: Plain\n");
  const auto summary = [](const char* slug, const char* name, const char* description,
                          const char* tier, bool enabled) {
    return Value{{"slug", slug},
                 {"name", name},
                 {"description", description},
                 {"tier", tier},
                 {"enabled", enabled}};
  };
  const Value items =
      Value::array({summary("draft", "Draft", "Write a draft", "write_effecting", true),
                    summary("research", "Research", "Dig into a topic", "read_only", true),
                    summary("asleep", "Asleep", "Not now", "read_only", false)});
  const auto replies = send_to_host(
      {{"skills/list", std::nullopt}, {"slash/commands", std::nullopt}}, data_dir(), temp_.path());
  EXPECT_EQ(replies.value(1), (Value{{"errors", 2}, {"items", items}}));
  // A skill offers itself as a command after the built-ins; a disabled one does not.
  const auto commands = replies.value(2)["commands"];
  ASSERT_EQ(commands.size(), 13u);
  EXPECT_EQ(commands[11], (Value{{"name", "draft"}, {"help", "skill"}}));
  EXPECT_EQ(commands[12], (Value{{"name", "research"}, {"help", "skill"}}));
}

TEST_F(SettingsMethodsTest, AnAnthropicKeyIsCheckedStrippedAndKeptAcrossARestart) {
  FakeProviderServer provider;
  const IsolatedKeys keys(data_dir(), provider.base_url());
  provider.enqueue(ScriptedResponse::with_body(
      401,
      R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})"));
  provider.enqueue(ScriptedResponse::with_body(200, R"({"data":[]})"));
  // A key check is answered in a task of its own, so requests sent after it
  // may be answered first: each run here waits for the one before.
  exchange({
      {"auth/setKey", R"({"key":"  sk-ant-refused\n"})",
       invalid_text("That API key looks invalid or unauthorized: invalid x-api-key")},
  });
  exchange({
      {"auth/status", std::nullopt,
       R"({"configured":false,"providers":{"anthropic":{"configured":false,"source":"none"},)"
       R"("gemini":{"configured":false,"source":"none"},"openai":{"configured":false,"source":"none"}},"source":"none"})"},
  });
  exchange({
      {"auth/setKey", R"({"provider":"anthropic","key":"\t sk-ant-good \n"})",
       R"({"configured":true,"source":"stored"})"},
      // other providers' keys are stored without asking anyone
      {"auth/setKey", R"({"provider":"openai","key":" sk-openai "})",
       R"({"configured":true,"source":"stored"})"},
  });
  const auto requests = provider.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, "GET");
    EXPECT_EQ(requests[i].target, "/v1/models");
    EXPECT_EQ(requests[i].header("anthropic-version"), "2023-06-01");
  }
  EXPECT_EQ(requests[0].header("x-api-key"), "sk-ant-refused");
  EXPECT_EQ(requests[1].header("x-api-key"), "sk-ant-good");
  EXPECT_EQ(stored_keys(data_dir()),
            (Value{{"anthropic_api_key", "sk-ant-good"}, {"openai_api_key", "sk-openai"}}));

  // A new host on the same directory finds the keys; clearing one forgets
  // it for the next start too.
  exchange({
      {"auth/status", std::nullopt,
       R"({"configured":true,"providers":{"anthropic":{"configured":true,"source":"stored"},)"
       R"("gemini":{"configured":false,"source":"none"},"openai":{"configured":true,"source":"stored"}},"source":"stored"})"},
      {"auth/clear", R"({"provider":"openai"})", R"({"configured":false,"source":"none"})"},
  });
  EXPECT_EQ(stored_keys(data_dir()), (Value{{"anthropic_api_key", "sk-ant-good"}}));
  const auto after = send_to_host({{"auth/status", std::nullopt}}, data_dir(), temp_.path());
  EXPECT_EQ(after.value(1)["providers"]["openai"],
            (Value{{"configured", false}, {"source", "none"}}));
  EXPECT_EQ(provider.requests().size(), 2u);
}

TEST_F(SettingsMethodsTest, TheKeyCheckStoresTheKeyUnlessTheProviderRefusesIt) {
  FakeProviderServer provider;
  const IsolatedKeys keys(data_dir(), provider.base_url());
  // The provider's text repeats the key: the reply must not carry it whole.
  const std::string key = "sk-ant-0123456789abcdef";
  provider.enqueue(ScriptedResponse::with_body(
      403, R"({"error":{"message":"key sk-ant-0123456789abcdef is disabled"}})"));
  provider.enqueue(ScriptedResponse::with_body(401, ""));
  provider.enqueue(ScriptedResponse::with_body(500, R"({"error":{"message":"overloaded"}})"));
  // One host run each, so the checks meet the scripted answers in order.
  const std::vector<Exchange> runs = {
      {"auth/setKey", json(Value{{"key", key}}),
       invalid_text("That API key looks invalid or unauthorized: key sk-a… is disabled")},
      {"auth/setKey", R"({"key":"sk-empty-body"})",
       invalid_text("That API key looks invalid or unauthorized: no response body")},
      // another status says nothing about the key: it is kept
      {"auth/setKey", R"({"key":"sk-ant-unsure"})", R"({"configured":true,"source":"stored"})"},
  };
  for (const auto& run : runs) {
    const auto replies = exchange({run});
    EXPECT_EQ(replies.errors.find(key), std::string::npos) << replies.errors;
    for (const auto& [id, reply] : replies.by_id) EXPECT_EQ(reply.find(key), std::string::npos);
  }
  EXPECT_EQ(stored_keys(data_dir()), (Value{{"anthropic_api_key", "sk-ant-unsure"}}));
}

TEST_F(SettingsMethodsTest, AProviderOutOfReachLeavesTheKeyStored) {
  const IsolatedKeys keys(data_dir());  // nothing listens at the base URL
  exchange(
      {{"auth/setKey", R"({"key":"sk-ant-offline"})", R"({"configured":true,"source":"stored"})"}});
  EXPECT_EQ(stored_keys(data_dir()), (Value{{"anthropic_api_key", "sk-ant-offline"}}));
}

// A provider that takes the check and never answers holds "auth/setKey" no
// longer than the key-check time-out; the key is then kept, as when the
// provider is out of reach.
TEST_F(SettingsMethodsTest, AKeyCheckThatGetsNoAnswerTimesOutAndKeepsTheKey) {
  FakeProviderServer provider;
  provider.enqueue(ScriptedResponse::silence());
  const IsolatedKeys keys(data_dir(), provider.base_url());
  HostSession host(data_dir(), {{"TAVOLEN_KEY_CHECK_TIMEOUT_MS", "300"}});
  ASSERT_TRUE(host.started());
  const auto id = host.request("auth/setKey", Value{{"key", "sk-ant-unheard"}});
  // Generous: the host's boot, slow on a loaded machine, comes first.
  const auto reply = host.reply(id, std::chrono::seconds(60));
  if (!reply) FAIL() << "the key check never ended";
  EXPECT_EQ((*reply)["result"], (Value{{"configured", true}, {"source", "stored"}}));
  EXPECT_TRUE(provider.wait_for_client_disconnect(0, std::chrono::seconds(10)));
  EXPECT_EQ(host.finish(std::chrono::seconds(10)), 0);
  EXPECT_EQ(stored_keys(data_dir()), (Value{{"anthropic_api_key", "sk-ant-unheard"}}));
}

// The key check waits on the provider in a task of its own: the requests
// sent meanwhile are answered at once.
TEST_F(SettingsMethodsTest, RequestsAreAnsweredWhileAKeyCheckWaits) {
  FakeProviderServer provider;
  provider.enqueue(ScriptedResponse::silence());
  const IsolatedKeys keys(data_dir(), provider.base_url());
  HostSession host(data_dir(), {{"TAVOLEN_KEY_CHECK_TIMEOUT_MS", "6000"}});
  ASSERT_TRUE(host.started());
  const auto check = host.request("auth/setKey", Value{{"key", "sk-ant-waiting"}});
  const auto status = host.request("auth/status");
  ASSERT_TRUE(host.reply(status, std::chrono::seconds(60)).has_value());
  // The check had not ended when the status was answered.
  for (const auto& frame : host.seen) EXPECT_FALSE(HostSession::is_reply(frame, check));
  ASSERT_TRUE(host.reply(check, std::chrono::seconds(60)).has_value());
  EXPECT_EQ(host.finish(std::chrono::seconds(10)), 0);
}

TEST_F(SettingsMethodsTest, AKeyThatIsEmptySpansLinesOrNamesNoProviderIsRefusedAndNotStored) {
  FakeProviderServer provider;  // would accept any key it is asked about
  const IsolatedKeys keys(data_dir(), provider.base_url());
  exchange({
      {"auth/setKey", R"({"key":""})", invalid_text("`key` is empty")},
      {"auth/setKey", R"({"key":" \t\n "})", invalid_text("`key` is empty")},
      {"auth/setKey", R"({"key":"sk-ant-a\nX-Other: b"})",
       invalid_text("`key` must be a single line")},
      {"auth/setKey", R"({"key":"sk-ant-a\rb"})", invalid_text("`key` must be a single line")},
      {"auth/setKey", R"({"provider":"openai","key":"sk-a\r\nb"})",
       invalid_text("`key` must be a single line")},
      {"auth/setKey", R"({"provider":7,"key":"sk-ant-typed"})",
       invalid_text("`provider` must be a string")},
      {"auth/setKey", R"({"provider":null,"key":"sk-ant-typed"})",
       invalid_text("`provider` must be a string")},
      {"auth/setKey", R"({"provider":["openai"],"key":"sk-typed"})",
       invalid_text("`provider` must be a string")},
  });
  EXPECT_EQ(stored_keys(data_dir()), Value::object());
  EXPECT_TRUE(provider.requests().empty());
}

TEST_F(SettingsMethodsTest, KeysLiveInTheDataDirectoryTheHostWasGiven) {
  const IsolatedKeys keys(data_dir());
  const auto elsewhere = temp_.path() / "elsewhere";
  const ScopedVariable other_directory("TAVOLEN_VAULT", elsewhere.string());
  exchange({{"auth/setKey", R"({"provider":"gemini","key":"g-key"})",
             R"({"configured":true,"source":"stored"})"}});
  EXPECT_EQ(stored_keys(data_dir()), (Value{{"gemini_api_key", "g-key"}}));
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "credentials.json"));
}

TEST_F(SettingsMethodsTest, AKeyFromTheEnvironmentIsReportedAndClearingItAnswersNone) {
  const IsolatedKeys keys(data_dir());
  const ScopedVariable from_env("GEMINI_API_KEY", "env-gemini-key");
  exchange({
      {"auth/status", std::nullopt,
       R"({"configured":false,"providers":{"anthropic":{"configured":false,"source":"none"},)"
       R"("gemini":{"configured":true,"source":"env"},"openai":{"configured":false,"source":"none"}},"source":"none"})"},
      {"auth/clear", R"({"provider":"gemini"})", R"({"configured":false,"source":"none"})"},
  });
}

TEST_F(SettingsMethodsTest, ProfileSectionsAreWrittenWithSnapshotsAndSurviveARestart) {
  const IsolatedKeys keys(data_dir());
  exchange({
      delete_profile(),
      {"identity/get", std::nullopt, R"({"identity":"","pinned_context":"","preferences":""})"},
      {"identity/set", R"({"slot":"identity","content":"I write compilers."})", "null"},
      {"identity/get", std::nullopt,
       R"({"identity":"I write compilers.","pinned_context":"","preferences":""})"},
  });
  // The first write makes the document and keeps no snapshot.
  EXPECT_FALSE(std::filesystem::exists(vault() / "snapshots"));
  const std::string first = tavolen::testing::read_file(profile());
  EXPECT_NE(first.find("I write compilers."), std::string::npos);

  exchange({
      {"identity/set", R"({"slot":"pinned_context","content":"Release on Friday."})", "null"},
      {"identity/get", std::nullopt,
       R"({"identity":"I write compilers.","pinned_context":"Release on Friday.","preferences":""})"},
  });
  std::vector<std::filesystem::path> snapshots;
  for (const auto& entry : std::filesystem::directory_iterator(vault() / "snapshots")) {
    snapshots.push_back(entry.path());
  }
  ASSERT_EQ(snapshots.size(), 1u);
  const std::string name = snapshots[0].filename().string();
  EXPECT_TRUE(name.starts_with("profile-") && name.ends_with(".md")) << name;
  EXPECT_EQ(name.find_first_not_of("0123456789", 8), name.size() - 3) << name;
  EXPECT_EQ(tavolen::testing::read_file(snapshots[0]), first);
}

TEST_F(SettingsMethodsTest, SettingsSurviveARestart) {
  const IsolatedKeys keys(data_dir());
  exchange({
      {"config/set", R"({"key":"theme","value":{"name":"dark","contrast":2}})", "null"},
      {"config/set", R"({"key":"flags.inapp_orchestrate","value":false})", "null"},
      {"config/set", R"({"key":"onboarding_done"})", "null"},
  });
  const auto replies = send_to_host({{"config/get", R"({"key":"theme"})"},
                                     {"flags/list", std::nullopt},
                                     {"config/get", R"({"key":"onboarding_done"})"}},
                                    data_dir(), temp_.path());
  EXPECT_EQ(replies.value(1),
            Value::parse(R"({"key":"theme","value":{"contrast":2,"name":"dark"}})"));
  const auto flags = replies.value(2)["items"];
  ASSERT_EQ(flags.size(), 3u);
  EXPECT_EQ(flags[0]["name"], "inapp_orchestrate");
  EXPECT_EQ(flags[0]["enabled"], false);
  EXPECT_EQ(flags[1]["enabled"], true);
  EXPECT_EQ(replies.value(3), Value::parse(R"({"key":"onboarding_done","value":null})"));
}

// The permission profile takes only a value that asks for a profile: a
// misspelled name or a value of another type is refused and the choice
// stays as it was; null (or no value) and "" still ask for the default.
// Other keys still take any value.
TEST_F(SettingsMethodsTest, APermissionProfileValueThatNamesNoProfileIsRefused) {
  const IsolatedKeys keys(data_dir());
  const std::string refused = invalid_text(
      "permission_profile must be one of \":read_only\", \":workspace\", "
      "\":workspace_strict\" exactly, or \"\" or null for the default profile");
  const auto set = [](const std::string& value) {
    return R"({"key":"permission_profile","value":)" + value + "}";
  };
  const Exchange get{"config/get", R"({"key":"permission_profile"})",
                     R"({"key":"permission_profile","value":":workspace"})"};
  std::vector<Exchange> exchanges{{"config/set", set(R"(":workspace")"), "null"}, get};
  for (const char* bad :
       {R"(":READ_ONLY")", R"("read_only")", R"(" :read_only")", R"(":read_only ")",
        R"(":everything")", R"({"name":":read_only"})", R"([":read_only"])", "true", "0"}) {
    exchanges.push_back({"config/set", set(bad), refused});
    exchanges.push_back(get);
  }
  exchanges.push_back({"config/set", set("null"), "null"});
  exchanges.push_back({"config/get", R"({"key":"permission_profile"})",
                       R"({"key":"permission_profile","value":null})"});
  exchanges.push_back({"config/set", set(R"(":workspace_strict")"), "null"});
  exchanges.push_back({"config/set", R"({"key":"permission_profile"})", "null"});
  exchanges.push_back({"config/get", R"({"key":"permission_profile"})",
                       R"({"key":"permission_profile","value":null})"});
  exchanges.push_back({"config/set", set(R"("")"), "null"});
  exchanges.push_back({"config/get", R"({"key":"permission_profile"})",
                       R"({"key":"permission_profile","value":""})"});
  exchanges.push_back({"config/set", R"({"key":"theme","value":":READ_ONLY"})", "null"});
  exchange(exchanges);
}

// The host keeps no stale setting: a value changed in the database by
// another process (here the test itself) is answered by the next request.
TEST_F(SettingsMethodsTest, ASettingChangedByAnotherProcessIsAnsweredAtOnce) {
  const IsolatedKeys keys(data_dir());
  HostSession host(data_dir(), {});
  ASSERT_TRUE(host.started());
  const auto theme = [&host] {
    const auto reply =
        host.reply(host.request("config/get", Value{{"key", "theme"}}), std::chrono::seconds(60));
    return reply ? reply->value("result", Value("no result")) : Value("no reply");
  };
  const auto answer = [](const Value& value) { return Value{{"key", "theme"}, {"value", value}}; };
  const auto set_reply =
      host.reply(host.request("config/set", Value{{"key", "theme"}, {"value", "sand"}}),
                 std::chrono::seconds(60));
  ASSERT_TRUE(set_reply.has_value());
  ASSERT_EQ(theme(), answer("sand"));
  ASSERT_EQ(theme(), answer("sand"));

  auto db = core::storage::Db::open(data_dir() / "tavolen.db");
  ASSERT_TRUE(db.has_value()) << db.error().to_string();
  ASSERT_TRUE(core::config::Config(*db).set("theme", "dark").has_value());
  EXPECT_EQ(theme(), answer("dark"));
  ASSERT_TRUE(core::storage::AppState(*db).remove("theme").has_value());
  EXPECT_EQ(theme(), answer(nullptr));
  ASSERT_TRUE(core::storage::AppState(*db).set("theme", "[1]").has_value());
  EXPECT_EQ(theme(), answer(Value::array({1})));
  EXPECT_EQ(host.finish(std::chrono::seconds(10)), 0);
}

}  // namespace
}  // namespace tavolen::tools
