// The core's methods as a client sees them through the headless host: every
// method of the request server and of routing on a freshly booted core, the
// ways params are read, and what the boot leaves in the data directory.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/resources/resource_registry.h"
#include "core/storage/schema.h"
#include "core/testing/db_fixture.h"
#include "jsonrpc/json_rpc.h"
#include "jsonrpc/json_writer.h"
#include "jsonrpc/record_reader.h"
#include "testing/temp_dir.h"
#include "tools/core_host/host_exchanges.h"
#include "tools/core_host/host_runner.h"
#include "transport/frame_codec.h"

namespace tavolen::tools {
namespace {

using jsonrpc::Value;
using tavolen::testing::TempDir;

// Expects an internal error, for things such as a file that is gone. An absent parameter is not
// this case: its "missing `x`" text is expected through invalid() below.
std::string missing(const std::string& message) { return internal_text(message); }
std::string invalid(const std::string& message) { return invalid_text(message); }
// The unknown name is echoed exactly as it was sent, so "Config/get" gives "Method not found:
// Config/get" with the JSON-RPC code -32601.
std::string not_found(const std::string& method) {
  return error_text(-32601, "Method not found: " + method);
}

// The "flags/list" answer with each flag's state.
std::string flags_with(bool orchestrate, bool openai, bool gemini) {
  // Builds one entry of the list; only the enabled state varies between calls, and no flag asks
  // for a restart.
  auto row = [](const char* name, const char* label, const char* description, bool enabled) {
    return Value{{"name", name},
                 {"label", label},
                 {"description", description},
                 {"requiresRestart", false},
                 {"enabled", enabled}};
  };
  return jsonrpc::write_json(Value{
      {"items",
       Value::array(
           {row("inapp_orchestrate", "In-app orchestration",
                "Let the supervisor spawn visible and background sub-agents inside the app.",
                orchestrate),
            row("openai_provider", "OpenAI provider",
                "Offer OpenAI (GPT) models in the model picker alongside Claude.", openai),
            row("gemini_provider", "Gemini provider",
                "Offer Google (Gemini) models in the model picker alongside Claude.", gemini)})}});
}

// The layout a new data directory starts with, as "ui_layout/get" answers it.
constexpr const char* kDefaultLayoutAnswer =
    R"({"layout":{"root":{"children":[{"children":[{"id":"today-calendar","kind":"calendar_tile",)"
    R"("props":{"start":"Today"}}],"id":"today","kind":"panel","props":{"title":"Today"}}],)"
    R"("id":"root","kind":"app"}},"version":1})";

// Every method a freshly booted core serves, with the answer it gives: the
// boot builds every component, so each reaches its handler.
std::vector<Exchange> every_method(const std::filesystem::path& vault) {
  // The order matters where one request changes what a later one reads: "config/get" of "theme"
  // expects null because it stands before the "config/set" that stores "dark". Many entries send
  // just enough to get a handler's own error. Param spellings differ between methods:
  // "thread/messages" given `threadId` still reports `thread_id` missing, while "thread/rollout"
  // given `thread_id` gets as far as looking up thread t.
  std::vector<Exchange> exchanges = {
      // settings, credentials and identity
      {"initialize", std::nullopt,
       R"({"capabilities":{},"serverInfo":{"name":"tavolen-app","version":"0.1.0"}})"},
      {"initialized", std::nullopt, "null"},
      // (keys are neither checked nor changed here: the host keeps the
      // process's own credentials)
      {"auth/setKey", R"({"provider":"x","key":"k"})", invalid("unknown provider `x`")},
      {"auth/clear", R"({"provider":"x"})", invalid("unknown provider `x`")},
      {"config/get", R"({"key":"theme"})", R"({"key":"theme","value":null})"},
      {"config/set", R"({"key":"theme","value":"dark"})", "null"},
      {"flags/list", std::nullopt, flags_with(true, true, true)},
      // the sections of the profile the boot lays down
      {"identity/get", "7",
       R"({"identity":"**Name:**\n\n**Role:**\n\n**Background:**",)"
       R"("pinned_context":"Timezone, primary tools, active goals, key relationships — anything )"
       R"(that should be in every prompt.","preferences":"Communication style, response format, )"
       R"(tone (e.g. concise, peer-like, direct)."})"},
      {"identity/set", "{}", invalid("missing `slot`")},
      {"permissionProfile/list", std::nullopt,
       R"({"profiles":[{"approval":"onRequest","id":":read_only","network":false,"writable":false},)"
       R"({"approval":"onRequest","id":":workspace","network":false,"writable":true},)"
       R"({"approval":"unlessTrusted","id":":workspace_strict","network":false,"writable":true}]})"},
      {"skills/list", std::nullopt, R"({"errors":0,"items":[]})"},
      {"workspace/scopes", std::nullopt, jsonrpc::write_json(Value{{"global", vault.string()}})},
      // threads and transcripts
      {"thread/list", std::nullopt, R"({"threads":[]})"},
      {"thread/start", "7",
       invalid("invalid type: integer `7`, expected struct ThreadStartParams")},
      {"thread/resume", R"({"threadId":"t"})", invalid("thread t")},
      {"thread/messages", R"({"threadId":"t"})", invalid("missing `thread_id`")},
      {"thread/append_notice", R"({"threadId":"t","text":"x"})", invalid("thread t")},
      {"thread/rollout", R"({"thread_id":"t"})", invalid("thread t")},
      {"thread/archive", R"({"threadId":"t"})", "null"},
      {"search/messages", R"({"query":"q"})", R"({"results":[]})"},
      {"stream/entries", std::nullopt, R"({"entries":[]})"},
      // spaces, projects and export
      {"export/create", R"({"dest":"\u0000"})",
       missing("file name contained an unexpected NUL byte")},
      // agents and tasks
      {"agent/list", std::nullopt, R"({"agents":[]})"},
      {"agent/message", R"({"from":"a","to":"b","body":"c"})",
       invalid("invalid sender endpoint: a connection speaks only for the user's roots")},
      {"tasks/list", std::nullopt, R"({"agents":[],"total":0})"},
      {"tasks/get", R"({"agentId":"agent:root"})",
       R"({"agentId":"agent:root","artifact":{"fileName":"result.md"},"taskKey":"main"})"},
      // approvals and elicitations
      {"approvals/list", std::nullopt, R"({"items":[]})"},
      {"approvals/respond", R"({"id":1,"action":"approve"})", invalid("approval 1")},
      {"mcpElicitation/respond", R"({"id":"e","action":"accept"})", R"({"delivered":false})"},
      // shared resources and the interface context
      {"browser/commandResult", "{}", invalid("missing id")},
      {"ui_context/set", "{}", "null"},
      // layout, widgets, code mode and eval capture
      {"widget_data/read", "{}", invalid("missing `name`")},
      {"code_mode/get", std::nullopt, invalid("missing `cellId`")},
      {"code_mode/report", "{}", invalid("missing `cellId`")},
      {"eval/captureDraft", "{}", invalid("missing `thread_id`")},
  };
  // files: every path passes the guard first
  for (const char* method : {"fs/tree", "fs/stat", "fs/readFile", "fs/writeFile",
                             "fs/writeFileBase64", "fs/create", "fs/delete"}) {
    // The write methods get no content here, yet the answer is about the path: the guard's refusal
    // comes before any complaint about other params.
    exchanges.push_back({method, R"({"path":"../a.md"})", invalid("path escapes the workspace")});
  }
  // Only the destination is left out, so the answer shows that both ends of a move are required.
  exchanges.push_back({"fs/move", R"({"from":"a.md"})", invalid("missing `to`")});
  for (const char* method : {"fs/openExternal", "fs/reveal", "fs/previewImage"}) {
    // The path itself is acceptable this time, but a fresh vault holds no a.md, so the failure is
    // an internal error about the file and not an invalid param.
    exchanges.push_back(
        {method, R"({"path":"a.md"})", missing("This file no longer exists on disk.")});
  }
  // the eleven built-in commands alone: the vault has no skills yet
  Value commands = Value::array();
  // The answer is compared as JSON text and a JSON array keeps its order, so these pairs must
  // stand in the order in which the core lists its commands.
  for (const auto& [name, help] : std::vector<std::pair<const char*, const char*>>{
           {"help", "List available commands."},
           {"memory", "Recall from memory."},
           {"forget", "Forget a memory."},
           {"reload", "Reload skills / workflows from the vault."},
           {"workflows", "Show workflows."},
           {"skills", "Show skills."},
           {"identity", "Open the identity (profile) editor."},
           {"model", "Set this chat's model + thinking level."},
           {"project", "Open or manage projects."},
           {"run", "Run a workflow now."},
           {"clear", "Start a new conversation."}}) {
    commands.push_back(Value{{"name", name}, {"help", help}});
  }
  exchanges.push_back(
      {"slash/commands", std::nullopt, jsonrpc::write_json(Value{{"commands", commands}})});
  exchanges.push_back({"spaces/list", "{}", R"({"items":[]})"});
  exchanges.push_back({"spaces/create", "{}", invalid("missing `name`")});
  exchanges.push_back({"spaces/import", "{}", invalid("missing `path`")});
  // Each of these would change a space, but without a slug it is refused, so the fresh state that
  // later entries rely on stays as it is.
  for (const char* method :
       {"spaces/delete", "spaces/rename", "spaces/activate", "spaces/archive", "spaces/restore"}) {
    exchanges.push_back({method, "{}", invalid("missing `slug`")});
  }
  // Projects belong to a space, so even the plain list is refused until one is named.
  for (const char* method :
       {"projects/list", "projects/create", "projects/delete", "projects/rename",
        "projects/archive", "projects/restore", "projects/promote", "projects/candidates"}) {
    exchanges.push_back({method, "{}", invalid("missing `space`")});
  }
  // No terminal has been reported to this core, and both calls still answer null; the last test of
  // this file covers them with a terminal present.
  exchanges.push_back({"terminal/lock", "{}", "null"});
  exchanges.push_back({"terminal/unlock", "{}", "null"});
  // The browser lock starts free; these are sent in this order.
  exchanges.push_back({"browser/lock", "{}", R"({"pill":"you","state":"user_locked"})"});
  // Gives the lock back, which is why the status request after it expects "free"; without this
  // entry it would still find the user's lock.
  exchanges.push_back({"browser/unlock", "{}", R"({"pill":"idle","state":"free"})"});
  exchanges.push_back({"browser/status", "{}", R"({"pill":"idle","state":"free"})"});
  // Must come while the layout is untouched, since the expected answer is the starting one at
  // version 1. The patch that follows has no `patch` member and is refused, and the snapshot list
  // after it is still empty.
  exchanges.push_back({"ui_layout/get", "{}", kDefaultLayoutAnswer});
  exchanges.push_back({"ui_layout/patch", "{}", invalid("missing `patch`")});
  exchanges.push_back({"ui_layout/snapshots/list", "{}", "[]"});
  exchanges.push_back({"ui_layout/revert", "{}", invalid("missing `snapshotVersion`")});
  return exchanges;
}

class CoreMethodsTest : public ::testing::Test {
 protected:
  // Names the directory without creating it, so each test starts with none. Every host started
  // within one test gets this same path, which is how the restart tests find what an earlier boot
  // or a seeded database left there.
  std::filesystem::path data_dir() const { return temp_.path() / "data"; }
  TempDir temp_;
};

TEST_F(CoreMethodsTest, EveryMethodReachesItsHandler) {
  // The vault path goes in because "workspace/scopes" answers with it in full. The list adds up to
  // 72 entries: 35 in the initial table, 11 for files, 1 for slash commands, 8 each for spaces and
  // projects, 2 for the terminal, 3 for the browser and 4 for the layout. Adding or removing a
  // method means changing the count asserted below as well.
  auto exchanges = every_method(data_dir() / "vault");
  // "auth/status" is answered from the process's own keys, so only its
  // shape is fixed; it makes the request server's methods 73.
  ASSERT_EQ(exchanges.size() + 1, 73u);
  expect_exchanges(exchanges, data_dir(), temp_.path());
}

// Each error tells how far the reading got. The first request names the thread as `threadId` and
// is told only that the index is missing, so that spelling was accepted. In the second, the -1
// under `responseIndex` hides the valid 0 under `response_index`. The third uses the other
// spelling for both members and gets as far as looking up the thread.
TEST_F(CoreMethodsTest, EvalCaptureReadsBothParamSpellings) {
  const auto replies =
      send_to_host(
          {{"eval/captureDraft", R"({"threadId":"t"})"},
           // A present "responseIndex" that is not a count is not replaced.
           {"eval/captureDraft", R"({"thread_id":"t","responseIndex":-1,"response_index":0})"},
           {"eval/captureDraft", R"({"thread_id":"nope","response_index":0})"}},
          data_dir(), temp_.path())
          .by_id;
  // Replies are keyed by request id, counted from 1 in the order sent. Asserting the size first
  // gives a clear failure where at() would otherwise throw on an absent id.
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies.at(1), invalid("missing `responseIndex`"));
  EXPECT_EQ(replies.at(2), invalid("missing `responseIndex`"));
  EXPECT_EQ(replies.at(3), invalid("thread nope"));
}

// Whether a key is configured depends on the environment the test runs in, so the test fixes the
// type of each provider's `configured` member and not its value.
TEST_F(CoreMethodsTest, AuthStatusReportsEveryProvider) {
  const auto replies =
      send_to_host({{"auth/status", std::nullopt}}, data_dir(), temp_.path()).by_id;
  ASSERT_EQ(replies.size(), 1u);
  const auto status = Value::parse(replies.at(1));
  for (const char* provider : {"anthropic", "openai", "gemini"}) {
    // Stops the test before an absent provider is indexed, and prints the whole reply to show what
    // was there instead.
    ASSERT_TRUE(status["providers"].contains(provider)) << replies.at(1);
    EXPECT_TRUE(status["providers"][provider]["configured"].is_boolean());
  }
  // The top-level members repeat the "anthropic" entry, so they are compared with it and not with
  // fixed values.
  EXPECT_EQ(status["configured"], status["providers"]["anthropic"]["configured"]);
  EXPECT_EQ(status["source"], status["providers"]["anthropic"]["source"]);
}

// Method names must match exactly: a change of case, a space before or after, a trailing slash or
// a bare prefix is enough to miss. The list alters names of the request server and of routing
// alike, so neither may trim or fold what it is given.
TEST_F(CoreMethodsTest, NearMissesAreUnknownMethods) {
  std::vector<Exchange> exchanges;
  for (const char* method :
       {"Initialize", " initialize", "initialize ", "config/get/", "Config/get", "thread/List",
        "fs", "turn/Send", "agent/cancel ", "resource/Ownership", "ui_layout/snapshots", ""}) {
    exchanges.push_back({method, "{}", not_found(method)});
  }
  expect_exchanges(exchanges, data_dir(), temp_.path());
}

// The entries share one data directory and build on each other. The object stored under "k" goes
// in with `b` before `a` and comes back with its keys sorted. For the flags, the string "false"
// leaves the OpenAI flag on while the JSON false turns the Gemini flag off, hence flags_with(true,
// true, false).
TEST_F(CoreMethodsTest, ReadsParamsInEachOfTheirForms) {
  // A record may also be sent as an array, read by position: `["t"]` makes "t" the thread id and
  // fails only at the lookup, while `[]` is refused for its length. Sending null counts as sending
  // no params where a record is required. In "thread/list" the limit is unsigned, so -1 is refused
  // and not clamped.
  expect_exchanges(
      {
          // a string member, required
          {"config/get", std::nullopt, invalid("missing `key`")},
          {"config/get", R"({"key":5})", invalid("missing `key`")},
          {"config/get", R"(["key"])", invalid("missing `key`")},
          {"config/set", R"({"value":1})", invalid("missing `key`")},
          // a raw member: absent stores null
          {"config/set", R"({"key":"k"})", "null"},
          {"config/get", R"({"key":"k"})", R"({"key":"k","value":null})"},
          {"config/set", R"({"key":"k","value":{"b":[1,2],"a":null}})", "null"},
          {"config/get", R"({"key":"k"})", R"({"key":"k","value":{"a":null,"b":[1,2]}})"},
          // a flag is off only when a JSON false is stored for it
          {"config/set", R"({"key":"flags.openai_provider","value":"false"})", "null"},
          {"config/set", R"({"key":"flags.gemini_provider","value":false})", "null"},
          {"flags/list", R"({"ignored":1})", flags_with(true, true, false)},
          // a record that must be there: params are read before the component is asked for
          {"thread/resume", std::nullopt, invalid("missing params")},
          {"thread/resume", "null", invalid("missing params")},
          {"thread/resume", "{}", invalid("missing field `threadId`")},
          {"thread/resume", "[]",
           invalid("invalid length 0, expected struct ThreadResumeParams with 1 element")},
          {"thread/resume", "7",
           invalid("invalid type: integer `7`, expected struct "
                   "ThreadResumeParams")},
          {"thread/resume", R"(["t"])", invalid("thread t")},
          {"tasks/get", "{}", invalid("missing field `agentId`")},
          // a record whose absence reads as its defaults
          {"thread/list", std::nullopt, R"({"threads":[]})"},
          {"thread/list", R"({"limit":-1})", invalid("invalid value: integer `-1`, expected u32")},
          {"stream/entries", R"({"beforeSeq":"x"})",
           invalid("invalid type: string \"x\", expected i64")},
      },
      data_dir(), temp_.path());
}

// The last entries trace one effect through three requests: a live segment with topic 3 is stored,
// "turn/reroute" of a turn without a routing decision still answers an empty object, and reading
// the key back gives null. The final read is what proves the segment was cleared, so it has to
// stay after the reroute.
TEST_F(CoreMethodsTest, RoutingAnswersItsOwnMethods) {
  // Both refused thread ids fail on form and not on lookup. The second has the "th_" prefix and
  // the right length of 32 digits, and is turned away only for its capital A to F. The slug "../w"
  // is likewise refused for its shape, with a different message from the well-formed but unknown
  // "w".
  expect_exchanges(
      {
          {"resource/ownership", std::nullopt, R"({"resources":[]})"},
          // a workflow must exist, named by one plain path component
          {"workflows/run", R"({"slug":"w"})", invalid("unknown workflow: w")},
          {"workflows/run", std::nullopt, invalid("missing `slug`")},
          {"workflows/run", R"({"slug":7})", invalid("missing `slug`")},
          {"workflows/run", R"(["w"])", invalid("missing `slug`")},
          {"workflows/run", R"({"slug":"../w"})",
           invalid("workflow slug is not a single path component: ../w")},
          {"agent/cancel", std::nullopt, invalid("missing params")},
          {"agent/cancel", "{}", invalid("missing field `agentId`")},
          // an agent that is not in the tree cancels nothing
          {"agent/cancel", R"({"agentId":"agent:x"})", R"({"canceled":0})"},
          {"agent/spawn", "{}", invalid("missing field `task`")},
          {"agent/result", R"({"agentId":"agent:x"})",
           error_text(-32600,
                      "agent/result: agent:x was not spawned over the wire (or was already "
                      "collected)")},
          {"agent/redirect", "{}", invalid("missing field `agentId`")},
          {"thread/append_notice", std::nullopt, invalid("missing params")},
          {"thread/append_notice", R"({"threadId":"t"})", invalid("missing field `text`")},
          // nothing is known yet, and there is no fact to edit
          {"recall/query", R"({"query":"q"})", R"({"kind":"none"})"},
          {"recall/factEdit", R"({"factId":1,"delete":true})", R"({"ok":false})"},
          {"turn/send", std::nullopt, invalid("missing params")},
          {"turn/send", "{}", invalid("missing field `text`")},
          // a thread id must have the thread id form before it names anything
          {"turn/send", R"({"text":"hi","threadId":"../x"})",
           invalid("invalid threadId: expected \"th_\" and 32 lowercase hex digits")},
          {"turn/send", R"({"text":"hi","threadId":"th_0123456789ABCDEF0123456789abcdef"})",
           invalid("invalid threadId: expected \"th_\" and 32 lowercase hex digits")},
          {"turn/cancel", R"({"turnId":"turn_gone"})", "null"},
          {"turn/cancel", "{}", invalid("missing field `turnId`")},
          {"turn/reroute", std::nullopt, invalid("missing params")},
          {"turn/reroute", "{}", invalid("missing field `turnId`")},
          // the live segment is forgotten; a turn without a routing decision is no error
          {"config/set", R"({"key":"one_chat_live_segment","value":{"topic":3}})", "null"},
          {"turn/reroute", R"({"turnId":"turn-1"})", "{}"},
          {"config/get", R"({"key":"one_chat_live_segment"})",
           R"({"key":"one_chat_live_segment","value":null})"},
      },
      data_dir(), temp_.path());
}

TEST_F(CoreMethodsTest, BootLaysDownTheDataDirectoryOnce) {
  // Nothing has stored this key yet, so the true read first can only come from the boot. Writing
  // false then gives the second boot a value that differs from what it would lay down itself; if
  // it wrote its default again, the last exchange would read true.
  expect_exchanges({{"config/get", R"({"key":"one_chat.proactive_posts"})",
                     R"({"key":"one_chat.proactive_posts","value":true})"},
                    {"config/set", R"({"key":"one_chat.proactive_posts","value":false})", "null"}},
                   data_dir(), temp_.path());
  for (const char* made :
       {"tavolen.db", "vault/.tavolen/memory", "vault/.tavolen/skills", "vault/.tavolen/workflows",
        "vault/spaces", "vault/connectors", "browser-profile"}) {
    // Checks only that each path exists, since the list mixes the database file with directories.
    EXPECT_TRUE(std::filesystem::exists(data_dir() / made)) << made;
  }
  // A second boot keeps the setting the user changed.
  expect_exchanges({{"config/get", R"({"key":"one_chat.proactive_posts"})",
                     R"({"key":"one_chat.proactive_posts","value":false})"}},
                   data_dir(), temp_.path());
}

// The two kinds of damage differ in what can still be read. The text that is not JSON sits in a
// proper frame, so its length tells where request 2 begins. A header whose length is "x" gives no
// such place, so request 3, though well formed, is never reached.
TEST_F(CoreMethodsTest, AnUndecodableFrameIsDroppedAndABrokenFrameEndsTheConnection) {
  const std::string input =
      transport::encode_frame(R"({"id":1,"method":"config/get","params":{"key":"a"}})") +
      transport::encode_frame("this is not JSON") +
      transport::encode_frame(R"({"id":2,"method":"config/get","params":{"key":"b"}})") +
      "Content-Length: x\r\n\r\n" +
      transport::encode_frame(R"({"id":3,"method":"config/get","params":{"key":"c"}})");
  const auto run =
      run_host({"--data-dir", data_dir().string()}, input, InputKind::kPipe, temp_.path());
  // A broken frame ends the serving just as the end of the input does: the replies already owed
  // are written and the status is still 0.
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(reply_bodies(run.output),
            (std::vector<std::string>{R"({"id":1,"result":{"key":"a","value":null}})",
                                      R"({"id":2,"result":{"key":"b","value":null}})"}));
}

// The schema version of a database file, read without migrating it.
std::vector<std::string> stored_schema_version(const std::filesystem::path& file) {
  // Opened read-only and without the create flag, so a database the boot failed to make is an
  // error here and not a new empty file.
  sqlite3* connection = nullptr;
  const int opened = sqlite3_open_v2(file.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr);
  std::vector<std::string> version;
  if (opened == SQLITE_OK) {
    version = core::storage::testing_support::rows(connection, "PRAGMA user_version");
  }
  // SQLite can hand back a connection even when opening fails, so it is closed on both paths;
  // closing a null one does nothing. The expectation comes after it, and on failure the caller
  // gets an empty list, which matches no version.
  sqlite3_close(connection);
  EXPECT_EQ(opened, SQLITE_OK) << file;
  return version;
}

// The handshake is the only request sent, so the schema and the profile checked below must come
// from the boot itself and not from a method that needed them.
TEST_F(CoreMethodsTest, BootMigratesTheDatabaseOfAnEmptyDataDirectory) {
  expect_exchanges(
      {{"initialize", std::nullopt,
        R"({"capabilities":{},"serverInfo":{"name":"tavolen-app","version":"0.1.0"}})"}},
      data_dir(), temp_.path());
  // The rows are read as text, so the schema constant is turned into a string for the comparison.
  EXPECT_EQ(stored_schema_version(data_dir() / "tavolen.db"),
            std::vector<std::string>{std::to_string(core::storage::kSchemaVersion)});
  EXPECT_TRUE(std::filesystem::is_regular_file(data_dir() / "vault" / ".tavolen" / "profile.md"));
}

// Plays the part of an earlier run by recording owners straight into the database the host will
// boot on. The user, a sub-agent and the root agent each own one resource, so the test covers
// owners that must change and one that is already right.
TEST_F(CoreMethodsTest, ARestartHandsEveryResourceToTheRootAgent) {
  namespace resources = core::resources;
  {
    // The enclosing block closes the database before any host opens the same file. The registry is
    // built on this connection and declared after it, so it is destroyed first.
    auto db = core::storage::Db::open(data_dir() / "tavolen.db");
    ASSERT_TRUE(db.has_value()) << db.error().to_string();
    auto registry = resources::restore_resource_registry(*db);
    registry.record(resources::ResourceId::for_terminal(7), resources::ResourceKind::Terminal,
                    protocol::AgentId("actor:user"));
    registry.record(resources::ResourceId::for_browser_tab(2), resources::ResourceKind::Browser,
                    protocol::AgentId("agent:scout-1"));
    registry.record(resources::ResourceId::for_file("/notes/a.md"), resources::ResourceKind::File,
                    protocol::AgentId("agent:root"));
  }
  // Every owner becomes "agent:root", while `group` keeps the recorded owner and the kind. The
  // entries come back ordered by resource id and not in the order recorded, and the doubled slash
  // in "file//notes/a.md" is the separator followed by the file's absolute path.
  const std::string handed_over =
      R"({"resources":[{"group":"agent:scout-1/browser","owner":"agent:root",)"
      R"("resourceId":"browser.tab/2"},{"group":"agent:root/file","owner":"agent:root",)"
      R"("resourceId":"file//notes/a.md"},{"group":"actor:user/terminal","owner":"agent:root",)"
      R"("resourceId":"terminal/7"}]})";
  expect_exchanges({{"resource/ownership", std::nullopt, handed_over}}, data_dir(), temp_.path());
  // The hand-over was stored: a second restart finds the same owners.
  expect_exchanges({{"resource/ownership", std::nullopt, handed_over}}, data_dir(), temp_.path());
}

// Follows terminal 7 through its owners: recorded for "agent:scout-1", passed to "agent:root" by
// the boot, then to "actor:user" by the lock. After the unlock the ownership list is empty, so the
// terminal is no longer listed under any owner.
TEST_F(CoreMethodsTest, TheUserTakesATerminalFromItsAgentAndHandsItBack) {
  namespace resources = core::resources;
  {
    auto db = core::storage::Db::open(data_dir() / "tavolen.db");
    ASSERT_TRUE(db.has_value()) << db.error().to_string();
    auto registry = resources::restore_resource_registry(*db);
    registry.record(resources::ResourceId::for_terminal(7), resources::ResourceKind::Terminal,
                    protocol::AgentId("agent:scout-1"));
  }
  // Only the owner varies between the expected answers; the group still names the agent the
  // terminal was first recorded for, even while the user holds it.
  const auto owned_by = [](const std::string& owner) {
    return R"({"resources":[{"group":"agent:scout-1/terminal","owner":")" + owner +
           R"(","resourceId":"terminal/7"}]})";
  };
  // The lock and unlock requests carry no terminal id. The "ui_context/set" at the start reports
  // terminal 7 as the active one and so has to come before them. All six requests stay in one list
  // because each ownership answer depends on the step just before it, and a restart in between
  // would hand the terminal to the root agent again.
  expect_exchanges(
      {
          {"ui_context/set", R"({"terminals":[{"id":7,"active":true}]})", "null"},
          {"resource/ownership", std::nullopt, owned_by("agent:root")},
          {"terminal/lock", std::nullopt, "null"},
          {"resource/ownership", std::nullopt, owned_by("actor:user")},
          {"terminal/unlock", std::nullopt, "null"},
          {"resource/ownership", std::nullopt, R"({"resources":[]})"},
      },
      data_dir(), temp_.path());
}

}  // namespace
}  // namespace tavolen::tools
