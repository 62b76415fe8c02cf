/*
 * Exercises MCP tool calls from the model-facing name to the server's answer, together with the
 * listing and the elicitations that the manager handles for them. The fixture holds one runtime
 * and one manager; a test connects servers under names of its choice and then calls through run or
 * dispatch, which block until the outcome is there. Tests that must act during a call spawn it
 * instead, wait for a sign that it is under way, act, and join it. The fake server's mode sets how
 * it behaves, and a few tests repeat the checks against real servers.
 */
#include "core/mcp/mcp_tool_call.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/mcp/mcp_startup.h"
#include "core/testing/db_fixture.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "testing/mcp_servers.h"

namespace tavolen::core::mcp {
namespace {

using nlohmann::json;
using safety::ApprovalPolicy;
using namespace std::chrono_literals;

// run_mcp_tool reads only the approval policy, so the other fields stay the same for all tests
// that use this helper.
safety::PermissionProfile profile_with(ApprovalPolicy policy) {
  return {"test", safety::sandbox::ReadOnly{}, safety::EgressPosture::FirstTouch, policy};
}

// Gives an outcome as one string, so a test can compare a whole failure text and a wrong kind of
// outcome shows up in the message. The last line relies on Failed being the only kind left;
// std::get would throw for another.
std::string describe(const tools::DispatchOutcome& outcome) {
  if (const auto* done = std::get_if<tools::Completed>(&outcome)) return done->value.dump();
  if (std::holds_alternative<tools::NeedsApproval>(outcome)) return "needs approval";
  return "failed: " + std::get<tools::Failed>(outcome).message;
}

// EXPECT_TRUE records a failure but does not end the test, so a null value is returned in place of
// reading through a null pointer. Comparisons that follow then fail as well.
json completed(const tools::DispatchOutcome& outcome) {
  const auto* done = std::get_if<tools::Completed>(&outcome);
  EXPECT_TRUE(done) << describe(outcome);
  return done ? done->value : json();
}

class McpToolCallTest : public storage::testing_support::FreshDbTest {
 protected:
  // An ASSERT returns only from the function it stands in. The base set-up's fatal failure must
  // therefore be passed on explicitly, or this function would carry on without a usable database.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FreshDbTest::SetUp());
    ASSERT_EQ(testing::missing_mcp_servers(), "");
  }

  // A fatal failure here leaves only this helper, and the test goes on. The reason text is built
  // only when the assertion fails, which is when failures[0] exists. Connecting under a name
  // already in use replaces that server.
  void connect(const std::string& name, const testing::McpServerLaunch& launch) {
    McpStartupOptions options;
    const auto failures = runtime_.block_on(connect_mcp_servers(
        manager_, {{name, McpServerSpec{launch.program, launch.args, {}}}}, options));
    ASSERT_TRUE(failures.empty()) << failures[0].reason;
  }

  // Runs one call to its end on the calling thread. The dispatcher is a local that the coroutine
  // refers to, which works because block_on returns only after the call is over. With the default
  // policy the call needs no approval.
  tools::DispatchOutcome run(const std::string& server, const std::string& tool, json args,
                             ApprovalPolicy policy = ApprovalPolicy::Never,
                             runtime::CancellationToken cancel = {}) {
    tools::ToolDispatcher dispatcher(*db_, profile_with(policy));
    return runtime_.block_on(
        run_mcp_tool(dispatcher, *manager_, server, tool, std::move(args), std::move(cancel)));
  }

  // Like run, but starts from the model-facing name, so it depends on the names of the last
  // list_tools call.
  tools::DispatchOutcome dispatch(const std::string& name, json args = json::object()) {
    tools::ToolDispatcher dispatcher(*db_, profile_with(ApprovalPolicy::Never));
    return runtime_.block_on(dispatch_mcp_call(dispatcher, *manager_, name, std::move(args), {}));
  }

  // Members are destroyed in reverse order, so the fixture lets go of the manager before the
  // runtime ends. Keep this one declared first.
  runtime::Runtime runtime_{2};
  std::shared_ptr<McpConnectionManager> manager_ =
      std::make_shared<McpConnectionManager>(std::chrono::milliseconds(1500));
};

TEST(McpResultForModel, JoinsTextItemsAndKeepsTheErrorFlag) {
  struct Case {
    const char* result;
    json expected;
  };
  // The fourth case holds the finer points: the text inside the resource is not taken, because
  // that item's type is not "text", while the empty text item still counts. Joining "" and "z"
  // gives "\nz".
  const std::vector<Case> cases = {
      {R"({"content": [{"type": "text", "text": "a"}, {"type": "image", "data": "x"},
                       {"type": "text", "text": "b"}]})",
       {{"content", "a\nb"}, {"is_error", false}}},
      {R"({"content": [{"type": "image", "data": "x", "mimeType": "image/png"}]})",
       {{"content", ""}, {"is_error", false}}},
      {R"({"content": [], "isError": true})", {{"content", ""}, {"is_error", true}}},
      {R"({"content": [{"type": "resource", "resource": {"text": "r"}},
                       {"type": "resource_link", "uri": "u"}, {"type": "audio", "data": "a"},
                       {"type": "text", "text": ""}, {"type": "text", "text": "z"}],
          "isError": false})",
       {{"content", "\nz"}, {"is_error", false}}},
      {R"({})", {{"content", ""}, {"is_error", false}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mcp_result_for_model(json::parse(c.result)), c.expected) << c.result;
  }
}

TEST_F(McpToolCallTest, ProfilesThatAskForApprovalStopTheCallBeforeTheServer) {
  connect("fake", testing::fake_mcp_server("normal"));
  // The cases below pick the built-in profiles by position, so a change in their order would
  // change what is tested.
  const auto builtins = safety::PermissionProfile::builtins({"/vault"});
  struct Case {
    safety::PermissionProfile profile;
    bool needs_approval;
  };
  const std::vector<Case> cases = {
      {builtins[0], true},  // :read_only
      {builtins[1], true},  // :workspace (onRequest)
      {builtins[2], true},  // :workspace_strict (unlessTrusted)
      {profile_with(ApprovalPolicy::Never), false},
      {profile_with(ApprovalPolicy::OnFailure), false},
  };
  // Of the five cases only Never and OnFailure reach the server, so this ends at 2. The
  // "calls-seen" answer leaves out its own call and must match.
  int calls_made = 0;
  for (const auto& c : cases) {
    tools::ToolDispatcher dispatcher(*db_, c.profile);
    const auto outcome =
        runtime_.block_on(run_mcp_tool(dispatcher, *manager_, "fake", "mixed", json::object(), {}));
    if (c.needs_approval) {
      EXPECT_TRUE(std::holds_alternative<tools::NeedsApproval>(outcome)) << c.profile.name;
    } else {
      EXPECT_EQ(completed(outcome), json({{"content", "a\nb"}, {"is_error", false}}));
      ++calls_made;
    }
  }
  // The server counted only the calls that were made.
  EXPECT_EQ(completed(run("fake", "calls-seen", {}))["content"], std::to_string(calls_made));
  // Once approved, the call runs whatever the profile.
  EXPECT_EQ(completed(runtime_.block_on(
                run_approved_mcp_tool(*manager_, "fake", "image-only", json::object(), {}))),
            json({{"content", ""}, {"is_error", false}}));
}

TEST_F(McpToolCallTest, OnlyAnObjectWithMembersIsSentAsArguments) {
  connect("fake", testing::fake_mcp_server("normal"));
  const std::vector<std::pair<json, bool>> cases = {
      {json::object(), false}, {json(nullptr), false}, {json::array({1}), false},
      {json("x"), false},      {json{{"k", 1}}, true},
  };
  for (const auto& [args, sent] : cases) {
    // The tool's answer is itself JSON, carried as text in "content", so it is parsed once more to
    // see what the server received.
    const json seen =
        json::parse(completed(run("fake", "echo-args", args))["content"].get<std::string>());
    EXPECT_EQ(seen["hasArguments"], sent) << args.dump();
    if (sent) {
      EXPECT_EQ(seen["arguments"], args);
    }
  }
}

// Tells three outcomes apart. A tool that ran and reported an error is Completed with is_error
// true, a JSON-RPC error from the server is Failed with its code and message, and an unknown
// server fails in the manager before any client is involved.
TEST_F(McpToolCallTest, ErrorResultsAreCompletedAndFailuresCarryTheirText) {
  connect("fake", testing::fake_mcp_server("normal"));
  EXPECT_EQ(completed(run("fake", "fails", {})),
            json({{"content", "it went wrong"}, {"is_error", true}}));
  EXPECT_EQ(describe(run("fake", "no-such-tool", {})),
            "failed: MCP error -32602: Tool no-such-tool not found");
  EXPECT_EQ(describe(run("zzz", "plain", {})), "failed: no MCP server named `zzz`");
}

TEST_F(McpToolCallTest, TheUsersStopEndsACallTheServerNeverAnswers) {
  connect("fake", testing::fake_mcp_server("normal"));
  // The spawned call gets a copy of this token, and cancelling the one here still reaches it.
  runtime::CancellationToken stop;
  tools::ToolDispatcher dispatcher(*db_, profile_with(ApprovalPolicy::Never));
  // Spawned because the server never answers "slow": run would block this thread and the stop
  // could not be given. The dispatcher above must live until the join.
  auto task = runtime::spawn(runtime_.executor(),
                             run_mcp_tool(dispatcher, *manager_, "fake", "slow", {}, stop));
  // Each "calls-seen" reports the calls before it: one more than our own
  // earlier asks once the slow call has reached the server.
  for (int asked = 0;; ++asked) {
    // With asked at 0, "0" means the slow call has not arrived yet and "1" that it has; with asked
    // at 3 the two answers are "3" and "4". Anything else fails the test.
    const json seen = completed(run("fake", "calls-seen", {}))["content"];
    if (seen == std::to_string(asked + 1)) break;
    ASSERT_EQ(seen, std::to_string(asked));
    // Bounds the polling, so a call that gets lost fails the test and does not hang it.
    ASSERT_LT(asked, 500) << "the slow call never reached the server";
  }
  // Given only after the server has the call, so this goes through the race in mcp_call_tool and
  // not its early check.
  stop.cancel();
  auto outcome = runtime_.block_on(task.join());
  if (!outcome) FAIL() << "the call did not finish";
  EXPECT_EQ(describe(*outcome), "failed: MCP tool `fake::slow` stopped by user");

  // A stop that came first is seen before anything is sent.
  EXPECT_EQ(describe(run("fake", "mixed", {}, ApprovalPolicy::Never, stop)),
            "failed: MCP tool `fake::mixed` stopped by user");
}

TEST_F(McpToolCallTest, OnlyNamesTheLastListingOfferedAreCalled) {
  connect("fake", testing::fake_mcp_server("normal"));
  // The server is connected and has this tool, yet the name is refused: names become callable
  // through list_tools, not through connecting.
  EXPECT_EQ(describe(dispatch("fake__mixed")), "failed: unknown tool: fake__mixed")
      << "before the first listing";

  const auto tools = runtime_.block_on(manager_->list_tools());
  std::vector<std::string> names;
  names.reserve(tools.size());
  for (const auto& tool : tools) names.push_back(tool.name);
  // The order is checked too. The server's "read.file" is offered as "fake__read_file", and its
  // tools "app-only" and "nobody" are absent.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "fake__plain", "fake__app-and-model", "fake__read_file", "fake__echo-args",
                       "fake__mixed", "fake__image-only", "fake__fails", "fake__slow",
                       "fake__elicit", "fake__ask-client", "fake__calls-seen"}));
  EXPECT_EQ(tools[0].description, "no metadata");
  EXPECT_EQ(tools[1].description, "");

  EXPECT_EQ(completed(dispatch("fake__mixed"))["content"], "a\nb");
  // The route keeps the server's own spelling, with the dot, since that is the name the server
  // must be called with.
  EXPECT_EQ(manager_->resolve("fake__read_file"), (McpToolRoute{"fake", "read.file"}));
  // Two tools that were not offered, one name in the server's spelling, and one without the server
  // prefix. All are refused before any server is called.
  for (const char* hidden : {"fake__app-only", "fake__nobody", "fake__read.file", "mixed"}) {
    EXPECT_EQ(describe(dispatch(hidden)), std::string("failed: unknown tool: ") + hidden);
  }
}

// Providers refuse a request that offers two tools of one name, so names that
// sanitise or cut to the same text are made distinct with a numeric suffix
// (within the 128 bytes), and a name that leaves nothing is not offered.
// Every offered name still reaches its own tool.
TEST_F(McpToolCallTest, ClashingToolNamesAreMadeDistinctAndEachReachesItsTool) {
  connect("c", testing::fake_mcp_server("clashing-names"));
  const auto tools = runtime_.block_on(manager_->list_tools());
  // The prefix and 200 letters make 203 bytes, so the two long names differ only beyond the 128
  // bytes that are kept.
  const std::string stem = "c__" + std::string(200, 't');
  // The first three names all become "c__read_file", and suffixes go out in list order. The
  // server's own "read_file_2" then finds its name taken and becomes "c__read_file_2_2". For the
  // second long name the stem is cut to 126 bytes, so that "_2" still fits in 128.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"c__read_file", "read.file"},
      {"c__read_file_2", "read_file"},
      {"c__read_file_3", "read file"},
      {"c__read_file_2_2", "read_file_2"},
      {stem.substr(0, 128), std::string(200, 't') + "_one"},
      {stem.substr(0, 126) + "_2", std::string(200, 't') + "_two"},
  };
  // Fatal, because the loop below indexes tools by the positions of expected.
  ASSERT_EQ(tools.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& [name, tool] = expected[i];
    EXPECT_EQ(tools[i].name, name);
    EXPECT_LE(tools[i].name.size(), 128u);
    EXPECT_EQ(manager_->resolve(name), (McpToolRoute{"c", tool}));
    // This server answers with the name of the tool it was asked for, so the content proves which
    // tool the offered name reached.
    EXPECT_EQ(completed(dispatch(name))["content"], tool);
  }
}

TEST_F(McpToolCallTest, AServerThatFailsToListIsSkippedAndLosesItsNames) {
  connect("a", testing::fake_mcp_server("normal"));
  connect("b", testing::fake_mcp_server("normal"));
  // Both servers list the same 11 tools; the server prefix keeps the 22 names apart.
  ASSERT_EQ(runtime_.block_on(manager_->list_tools()).size(), 22u);
  ASSERT_TRUE(manager_->resolve("b__plain").has_value());

  // "b" is replaced by a server that never answers the listing.
  connect("b", testing::fake_mcp_server("hang-list"));
  // The listing has to come back although one server stays silent, with the 11 tools of "a"
  // intact.
  const auto tools = runtime_.block_on(manager_->list_tools());
  EXPECT_EQ(tools.size(), 11u);
  EXPECT_TRUE(manager_->resolve("a__plain").has_value());
  // The name came from the earlier listing of "b". It must be gone, which shows that a new listing
  // replaces the old routes and does not add to them.
  EXPECT_FALSE(manager_->resolve("b__plain").has_value());
}

TEST_F(McpToolCallTest, ElicitationsOfTwoServersUnderOneIdStayApart) {
  connect("one", testing::fake_mcp_server("normal"));
  connect("two", testing::fake_mcp_server("normal"));
  // Subscribed before the call starts, so that its announcement cannot be missed.
  auto announcements = manager_->elicitation()->subscribe();
  const json same_id{{"url", "https://example.test/a"}, {"elicitationId", "same"}};

  tools::ToolDispatcher dispatcher(*db_, profile_with(ApprovalPolicy::Never));
  // Spawned because this call ends only once the elicitation is answered further down; blocking on
  // it here would never return.
  auto first = runtime::spawn(runtime_.executor(),
                              run_mcp_tool(dispatcher, *manager_, "one", "elicit", same_id, {}));
  // Waiting for the announcement makes sure that the first server's request holds the id before
  // the second server asks under it.
  auto announced = runtime_.block_on(announcements.recv());
  if (!announced) FAIL() << "no elicitation was announced";
  EXPECT_EQ(announced->id, "same");
  EXPECT_EQ(announced->schema, json({{"url", "https://example.test/a"}}));
  EXPECT_EQ(announced->server, "one") << "the user is told which server asks";

  // The second server asks under the pending id: it is declined at once and
  // cannot replace or answer the first server's request.
  const json second = completed(run("two", "elicit", same_id));
  EXPECT_EQ(json::parse(second["content"].get<std::string>()), json({{"action", "decline"}}));
  // Still the first server's request: the declined one left nothing behind.
  EXPECT_EQ(manager_->elicitation()->pending(), 1u);

  // Answers by id alone. The first call's result below shows that the answer, with its content,
  // went to server "one".
  ASSERT_TRUE(manager_->elicitation()->respond(
      "same", ElicitationAnswer{ElicitationAction::Accept, json{{"ok", true}}}));
  auto outcome = runtime_.block_on(first.join());
  if (!outcome) FAIL() << "the call did not finish";
  EXPECT_EQ(json::parse(completed(*outcome)["content"].get<std::string>()),
            json({{"action", "accept"}, {"content", {{"ok", true}}}}));
}

// The same clash of ids as in the test before, but with servers whose reply is readable text, so
// the checks compare how that text begins.
TEST_F(McpToolCallTest, TheRealServersElicitationsUnderOneIdStayApart) {
  connect("one", testing::everything_server());
  connect("two", testing::everything_server());
  auto announcements = manager_->elicitation()->subscribe();
  const json args{{"url", "https://example.test/sign-in"},
                  {"message", "Sign in, please"},
                  {"elicitationId", "shared-id"}};
  tools::ToolDispatcher dispatcher(*db_, profile_with(ApprovalPolicy::Never));
  auto first = runtime::spawn(
      runtime_.executor(),
      run_mcp_tool(dispatcher, *manager_, "one", "trigger-url-elicitation", args, {}));
  auto announced = runtime_.block_on(announcements.recv());
  if (!announced) FAIL() << "no elicitation was announced";
  EXPECT_EQ(announced->id, "shared-id");
  EXPECT_EQ(announced->message, "Sign in, please");

  // This call may block: it is declined without a user's answer, so it returns while the first one
  // is still waiting.
  const std::string second =
      completed(run("two", "trigger-url-elicitation", args))["content"].get<std::string>();
  EXPECT_TRUE(second.starts_with("\u274c User declined")) << second;

  ASSERT_TRUE(manager_->elicitation()->respond("shared-id",
                                               ElicitationAnswer{ElicitationAction::Accept, {}}));
  auto outcome = runtime_.block_on(first.join());
  if (!outcome) FAIL() << "the call did not finish";
  const std::string accepted = completed(*outcome)["content"].get<std::string>();
  EXPECT_TRUE(accepted.starts_with(
      "\u2705 User completed the URL elicitation flow.\nElicitation ID: shared-id"))
      << accepted;
}

TEST_F(McpToolCallTest, FormElicitationsOfAnyServerCountUpOneSequenceOfIds) {
  connect("one", testing::fake_mcp_server("normal"));
  connect("two", testing::fake_mcp_server("normal"));
  auto announcements = manager_->elicitation()->subscribe();
  tools::ToolDispatcher dispatcher(*db_, profile_with(ApprovalPolicy::Never));
  std::vector<std::string> ids;
  // Server "two" asks first, so "elic-0" goes to it and "elic-1" to "one". Ids counted per server
  // would give "elic-0" twice.
  for (const char* server : {"two", "one"}) {
    // The empty object is sent as no arguments, so the server gets no elicitation id and the id
    // must come from our side.
    auto call = runtime::spawn(runtime_.executor(), run_mcp_tool(dispatcher, *manager_, server,
                                                                 "elicit", json::object(), {}));
    auto announced = runtime_.block_on(announcements.recv());
    if (!announced) FAIL() << "no elicitation was announced";
    ids.push_back(announced->id);
    EXPECT_EQ(announced->schema["properties"]["name"]["type"], "string");
    // Answered under the announced id before the next server asks, so the two requests are never
    // pending together.
    ASSERT_TRUE(manager_->elicitation()->respond(announced->id,
                                                 ElicitationAnswer{ElicitationAction::Cancel, {}}));
    auto outcome = runtime_.block_on(call.join());
    if (!outcome) FAIL() << "the call did not finish";
    EXPECT_EQ(json::parse(completed(*outcome)["content"].get<std::string>()),
              json({{"action", "cancel"}}));
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"elic-0", "elic-1"}));
}

TEST_F(McpToolCallTest, TheRealServersAnswerCallsWithAndWithoutArguments) {
  connect("everything", testing::everything_server());
  // The stream in the block below is a temporary, closed at the end of its statement, so the note
  // is complete on disk before the file server starts.
  tavolen::testing::TempDir root;
  { std::ofstream(root.path() / "note.md") << "# Hello\nfrom the vault\n"; }
  connect("files", testing::filesystem_server(root.path().string()));

  EXPECT_EQ(completed(run("everything", "echo", {{"message", "hi there"}})),
            json({{"content", "Echo: hi there"}, {"is_error", false}}));
  EXPECT_EQ(completed(run("everything", "get-sum", {{"a", 2}, {"b", 3}}))["content"],
            "The sum of 2 and 3 is 5.");
  // Text around an image: the image is left out.
  EXPECT_EQ(completed(run("everything", "get-tiny-image", json::object())),
            json({{"content", "Here's the image you requested:\nThe image above is the MCP logo."},
                  {"is_error", false}}));

  const auto path = (root.path() / "note.md").string();
  EXPECT_EQ(completed(run("files", "read_text_file", {{"path", path}})),
            json({{"content", "# Hello\nfrom the vault\n"}, {"is_error", false}}));
  // The path lies outside the directory the server was given. The refusal comes as a result with
  // the error flag, so the outcome is Completed, not Failed.
  const json outside = completed(run("files", "read_text_file", {{"path", "/etc/hostname"}}));
  EXPECT_EQ(outside["is_error"], true) << outside.dump();
}

}  // namespace
}  // namespace tavolen::core::mcp
