/*
 * Tests how a tool pipeline answers the calls an agent makes: which route a call takes, when it
 * has to be approved first and what it leaves behind on disk and in the ownership records.
 * Fixtures build a scratch vault and wire in only the parts a test asks for, with echoing handlers
 * and recording fakes in place of the real services. A call enters either as a new one, which
 * passes the gates, or as an approved one, which skips them, and many tests send the same call
 * both ways and compare. Outcomes are mostly flattened to one line of text, so that a table of
 * cases can state them.
 */
#include "core/tool_pipeline/tool_pipeline.h"

#include <gtest/gtest.h>

#include "core/mcp/mcp_startup.h"
#include "core/model_client/event_json.h"
#include "core/spaces/spaces_manager.h"
#include "core/testing/db_fixture.h"
#include "core/tool_catalogue/tool_catalogue.h"
#include "runtime/address_guard.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "testing/mcp_servers.h"
#include "testing/whole_file.h"

namespace tavolen::core::tool_pipeline {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using protocol::AgentId;
using safety::ApprovalPolicy;
using tools::DispatchOutcome;

// Turns an outcome into one line whose prefix tells the three alternatives apart, so expected
// results can be plain strings. The last line relies on Failed being what remains: std::get throws
// if the variant holds something else.
std::string describe(const DispatchOutcome& outcome) {
  if (const auto* done = std::get_if<tools::Completed>(&outcome)) {
    // dump() writes object keys in sorted order, which is why expected texts show "args" before
    // "tool" and "by" before "spawned", whatever order the value was built in.
    return "completed: " + done->value.dump();
  }
  if (const auto* asks = std::get_if<tools::NeedsApproval>(&outcome)) {
    // The reason is optional. A bare "needs approval" in a table therefore also asserts that no
    // reason was given.
    return asks->reason ? "needs approval: " + *asks->reason : "needs approval";
  }
  return "failed: " + std::get<tools::Failed>(outcome).message;
}

// A registered tool of a chosen effect that answers with its name and arguments.
class EchoTool final : public tools::ToolHandler {
 public:
  // The effect is what the gates judge, while the answer stays the same: under OnRequest the Write
  // instance asks and the Read instance runs. The name is repeated in the answer so that a test
  // can see that this handler, and not another route, served the call.
  EchoTool(std::string name, tools::ToolEffect effect) : name_(std::move(name)), effect_(effect) {}
  tools::ToolEffect effect() const override { return effect_; }
  tools::ToolResult call(const json& args) const override {
    return json{{"tool", name_}, {"args", args}};
  }

 private:
  std::string name_;
  tools::ToolEffect effect_;
};

// A reading tool that answers through its awaiting call only when awaited.
class AwaitingTool final : public tools::ToolHandler {
 public:
  tools::ToolEffect effect() const override { return tools::ToolEffect::Read; }
  // This text turns up in an outcome only if the pipeline took the plain call on a tool that
  // offers an awaiting one.
  tools::ToolResult call(const json&) const override { return json("answered at once"); }
  std::optional<runtime::Awaitable<tools::ToolResult>> call_awaiting(
      const json& args) const override {
    // The arguments go in as a by-value parameter, not a capture, so they are copied into the
    // coroutine frame. A capture would live in the lambda object, which is gone by the time the
    // awaitable is resumed.
    return [](json args) -> runtime::Awaitable<tools::ToolResult> {
      co_return json{{"awaited", args}};
    }(args);
  }
};

// The agent tools as a service would answer them, recording the calls.
class FakeSpawner final : public SubAgentSpawner {
 public:
  // Answers with the arguments exactly as they arrived and with the caller, so a test can see what
  // the pipeline passed on, removed or kept.
  runtime::Awaitable<AgentToolResult> spawn_agent(AgentId caller, json args,
                                                  runtime::CancellationToken) override {
    calls.push_back({"spawn_agent", args});
    co_return json{{"spawned", args}, {"by", caller.str()}};
  }
  runtime::Awaitable<AgentToolResult> await_agents(AgentId, json args,
                                                   runtime::CancellationToken) override {
    calls.push_back({"await_agents", args});
    co_return json{{"awaited", true}};
  }
  // Fails on purpose, which shows that an agent tool's error comes back as a Failed outcome
  // carrying its message. The call is still recorded first, so a probe that counts calls sees it.
  runtime::Awaitable<AgentToolResult> redirect_agent(AgentId, json) override {
    calls.push_back({"redirect_agent", {}});
    co_return std::unexpected(Error::not_found("no agent named x"));
  }
  // Grows for as long as the fixture's spawner lives, across all pipelines a test builds. Compare
  // sizes before and after a call when earlier calls may have been recorded.
  std::vector<std::pair<std::string, json>> calls;
};

// Starts no process: it reports the root it was handed, which shows both that delegation was
// reached and which workspace folder was chosen for it.
class FakeDelegation final : public CliDelegation {
 public:
  runtime::Awaitable<DispatchOutcome> drive_cli_delegation(fs::path root, json, AgentId,
                                                           runtime::CancellationToken) override {
    co_return tools::Completed{json{{"ranIn", root.string()}}};
  }
};

// Bits to be joined with |, for example kCli | kWorkspaces | kFlagOff is 2 + 4 + 16 = 22. The
// first four real bits add a part to the pipeline, while the last two switch off a setting that is
// otherwise on, so kNone means no optional parts but both settings enabled.
enum Wiring : unsigned {
  kNone = 0,
  kSpawner = 1,
  kCli = 2,
  kWorkspaces = 4,
  kWebview = 8,
  kFlagOff = 16,
  kEgressGated = 32,
};

class ToolPipelineTest : public storage::testing_support::FreshDbTest {
 protected:
  void SetUp() override {
    // A fatal failure in the base SetUp only returns from that function. The wrapper makes this
    // one stop as well, instead of going on with a database that was not set up.
    ASSERT_NO_FATAL_FAILURE(FreshDbTest::SetUp());
    vault_ = scratch_.path() / "vault";
    fs::create_directories(vault_);
    // canonical needs an existing path, so the folder is made first. Tests build resource names
    // and expected messages from vault_, and these match only if it is already free of symbolic
    // links, as a temporary folder's path may not be.
    vault_ = fs::canonical(vault_);
  }

  // Builds a fresh pipeline over the fixture's shared state, so ownership records, spawner calls
  // and files outlast it. Fill extra_handlers_ and the other members before calling this; the
  // handlers are registered here, once per pipeline.
  std::shared_ptr<ToolPipeline> pipeline(ApprovalPolicy policy, unsigned wiring) {
    // The sandbox and the egress posture are the same for all tests; only the approval policy
    // varies between pipelines.
    auto dispatcher = std::make_shared<tools::ToolDispatcher>(
        *db_, safety::PermissionProfile{"test", safety::sandbox::ReadOnly{},
                                        safety::EgressPosture::FirstTouch, policy});
    dispatcher->with_config(config::Config(*db_));
    dispatcher->register_handler("probe",
                                 std::make_unique<EchoTool>("probe", tools::ToolEffect::Read));
    dispatcher->register_handler("writer",
                                 std::make_unique<EchoTool>("writer", tools::ToolEffect::Write));
    dispatcher->register_handler("net",
                                 std::make_unique<EchoTool>("net", tools::ToolEffect::Egress));
    dispatcher->register_handler("waits", std::make_unique<AwaitingTool>());
    for (const auto& [name, effect] : extra_handlers_) {
      dispatcher->register_handler(name, std::make_unique<EchoTool>(name, effect));
    }
    const config::Config config(*db_);
    // Written on each build, so a pipeline's settings follow its own wiring and not what an
    // earlier one left in the database: with kFlagOff the test (16 & 16) == 0 is false and the
    // flag is stored as false. EXPECT is used since a fatal assertion cannot return from a
    // function that has a result.
    EXPECT_TRUE(config.set("flags.inapp_orchestrate", json((wiring & kFlagOff) == 0)));
    EXPECT_TRUE(config.set("auto_approve_egress", json((wiring & kEgressGated) == 0)));

    PipelineParts parts;
    parts.tools = dispatcher;
    parts.config = config;
    parts.resources = resources_;
    parts.ui_context = ui_;
    // Parts that are not asked for stay at their default, which is how the tests reach the
    // "unavailable" and "unknown tool" answers. Asking for kWorkspaces has an effect only in a
    // fixture whose SetUp has created the registry.
    if (wiring & kWorkspaces) parts.workspaces = workspaces_;
    if (wiring & kWebview) parts.panes = webview_;
    if (wiring & kSpawner) parts.sub_agent_spawner = spawner_;
    if (wiring & kCli) parts.cli_delegation = std::make_shared<FakeDelegation>();
    // Null unless the fixture set them: only the space fixture has projects and only the MCP
    // fixture has a connection manager.
    parts.projects = projects_;
    parts.mcp = mcp_;
    return std::make_shared<ToolPipeline>(std::move(parts));
  }

  // Sends a new call through the gates and blocks the test thread until it is answered.
  DispatchOutcome dispatch(const ToolPipeline& pipeline, std::string name, json args,
                           std::string caller = "agent:root") {
    return runtime_.block_on(pipeline.dispatch_call(std::move(name), std::move(args),
                                                    AgentId(std::move(caller)), {}, 1000));
  }

  // Sends a call as if the user had already said yes. Targets are the write targets that the
  // approval covered; without them the pipeline gets no list at all, which differs from an empty
  // one.
  DispatchOutcome execute(const ToolPipeline& pipeline, std::string name, json args,
                          std::string caller = "agent:root",
                          std::optional<std::vector<WriteTarget>> targets = std::nullopt) {
    return runtime_.block_on(pipeline.execute(std::move(name), std::move(args),
                                              AgentId(std::move(caller)), {}, 1000,
                                              std::move(targets)));
  }

  // Gives nothing for a resource that has no owner, so comparing the result with a name also fails
  // when no claim was made.
  std::optional<std::string> owner(const std::string& resource) {
    return resources_->with([&](resources::ResourceRegistry& registry) {
      return registry.owner(resources::ResourceId(resource))
          .transform([](const protocol::AgentId& owner) { return owner.str(); });
    });
  }

  // Writes the ownership record directly, without passing a gate, to set up a resource held by
  // someone else. Recording again replaces the holder, which the ownership table relies on when it
  // gives one file to the user and then to another agent.
  void own(const std::string& resource, resources::ResourceKind kind, const std::string& actor) {
    resources_->with([&](resources::ResourceRegistry& registry) {
      registry.record(resources::ResourceId(resource), kind, AgentId(actor));
    });
  }

  // Must stay declared before webview_, whose initializer asks it for its executor: members are
  // initialized in declaration order and destroyed in reverse, so the bridge is also gone before
  // the runtime.
  runtime::Runtime runtime_{2};
  // Echoing handlers registered beside the fixed ones.
  std::vector<std::pair<std::string, tools::ToolEffect>> extra_handlers_;
  fs::path vault_;
  // Shared with each pipeline, so a test can read the claims a call made and plant claims of its
  // own.
  std::shared_ptr<resources::SharedResourceRegistry> resources_ =
      std::make_shared<resources::SharedResourceRegistry>(resources::ResourceRegistry());
  std::shared_ptr<workspace::WorkspaceRegistry> workspaces_;
  ui_context::UiContextStore ui_;
  // Has no subscriber unless a test adds one. Until then a call that reaches it fails with the
  // "browser isn't open" text, which many tests use as the sign that the pane route was taken.
  std::shared_ptr<panes::PaneBridge> webview_ =
      std::make_shared<panes::PaneBridge>(runtime_.executor());
  // Kept by the fixture even when it is not wired in, so that tests can read the recorded calls.
  std::shared_ptr<FakeSpawner> spawner_ = std::make_shared<FakeSpawner>();
  std::shared_ptr<const projects::ProjectsManager> projects_;
  std::shared_ptr<mcp::McpConnectionManager> mcp_;
};

// The global workspace is the whole vault.
class VaultPipelineTest : public ToolPipelineTest {
 protected:
  void SetUp() override {
    // The base has to run first: the workspace below is built on vault_, which is only set there.
    ASSERT_NO_FATAL_FAILURE(ToolPipelineTest::SetUp());
    workspaces_ = workspace::WorkspaceRegistry::create(
        std::make_shared<workspace::SharedWorkspace>(workspace::WorkspaceState::global(vault_)));
  }
};

// Each row fixes a policy and a wiring and states the one answer expected, so rows that differ in
// a single bit show which check comes first. For delegate_to_cli a missing bridge is named before
// a missing workspace: kNone lacks both and the answer names the bridge.
TEST_F(VaultPipelineTest, EachCallTakesTheFirstRouteThatApplies) {
  // Seeing this text means that the call passed its gates and got as far as the bridge, since no
  // pane is listening in this test.
  const std::string browser_closed =
      "failed: the embedded browser isn't open — open the Browser tab";
  struct Case {
    const char* tool;
    json args;
    ApprovalPolicy policy;
    unsigned wiring;
    std::string expected;
  };
  const auto never = ApprovalPolicy::Never;
  const auto on_request = ApprovalPolicy::OnRequest;
  // Several rows pin an order of checks. A background spawn_agent asks although no spawner is
  // wired, a disabled flag wins over review_before_run, and redirect_agent with the flag off says
  // so before the spawner is missed. The policy Never does not quiet terminal_type, browser_eval
  // or a gated network call, and OnRequest does not make a network call ask when egress is
  // approved automatically. Arguments given as {} are a null json, not an empty object.
  const std::vector<Case> cases = {
      {"delegate_to_cli",
       {},
       never,
       kNone,
       "failed: delegate_to_cli is unavailable (no terminal bridge wired)"},
      {"delegate_to_cli",
       {},
       never,
       kCli,
       "failed: delegate_to_cli is unavailable (no workspace scope wired)"},
      {"delegate_to_cli",
       {},
       never,
       kCli | kWorkspaces | kFlagOff,
       "failed: delegate_to_cli is disabled (flags.inapp_orchestrate = false)"},
      {"delegate_to_cli", {}, never, kCli | kWorkspaces, "needs approval"},
      {"promote_artifact",
       {{"project", "p"}},
       never,
       kNone,
       "failed: promote_artifact requires an explicit `space` — name the space and project the "
       "files live in (see your create_project/scratch results for slugs), then retry"},
      {"promote_artifact", {{"space", "s"}, {"project", "p"}}, never, kNone, "needs approval"},
      {"spawn_agent",
       {{"task", "t"}},
       never,
       kNone,
       "failed: spawn_agent is unavailable (no agent spawner wired)"},
      {"spawn_agent",
       {{"review_before_run", true}},
       never,
       kFlagOff | kSpawner,
       "failed: spawn_agent is disabled (flags.inapp_orchestrate = false)"},
      {"spawn_agent", {{"mode", "BACKGROUND"}}, never, kNone, "needs approval"},
      {"spawn_agent",
       {{"review_before_run", false}, {"visibility", "hidden"}},
       never,
       kSpawner,
       R"(completed: {"by":"agent:root","spawned":{"review_before_run":false,"visibility":"hidden"}})"},
      {"await_agents",
       {},
       never,
       kNone,
       "failed: await_agents is unavailable (no agent spawner wired)"},
      {"await_agents", {}, never, kSpawner, R"(completed: {"awaited":true})"},
      {"redirect_agent",
       {},
       never,
       kFlagOff,
       "failed: redirect_agent is disabled (flags.inapp_orchestrate = false)"},
      {"redirect_agent", {}, never, kSpawner, "failed: no agent named x"},
      {"net", {{"url", "https://example.com/"}}, never, kEgressGated, "needs approval"},
      {"net",
       {{"url", "https://example.com/"}},
       on_request,
       kNone,
       R"(completed: {"args":{"url":"https://example.com/"},"tool":"net"})"},
      {"terminal_type", {{"id", 1}}, never, kWebview, "needs approval"},
      {"browser_eval", {}, never, kWebview, "needs approval"},
      {"browser_click", {}, on_request, kWebview, "needs approval"},
      {"browser_click", {}, never, kWebview, browser_closed},
      {"browser_click", {}, on_request, kNone, "failed: unknown tool: browser_click"},
      {"fs_write", {{"path", "a.md"}, {"content", "x"}}, on_request, kWorkspaces, "needs approval"},
      {"shell_run", {{"command", {"true"}}}, on_request, kWorkspaces, "needs approval"},
      {"writer", {{"k", 1}}, on_request, kWorkspaces, "needs approval"},
      {"writer", {{"k", 1}}, never, kWorkspaces, R"(completed: {"args":{"k":1},"tool":"writer"})"},
      {"probe", {{"k", 2}}, on_request, kNone, R"(completed: {"args":{"k":2},"tool":"probe"})"},
      {"fs_read", {{"path", "missing-dir/none.md"}}, never, kNone, "failed: unknown tool: fs_read"},
      {"nothing", {}, never, kWorkspaces, "failed: unknown tool: nothing"},
  };
  for (const auto& c : cases) {
    // A new pipeline for each row, since policy and wiring are fixed when it is built.
    const auto tested = pipeline(c.policy, c.wiring);
    EXPECT_EQ(describe(dispatch(*tested, c.tool, c.args)), c.expected)
        << c.tool << " " << c.args.dump() << " wiring " << c.wiring;
  }
}

TEST_F(VaultPipelineTest, WorkspaceToolsRunInTheCallersWorkspace) {
  const auto tested = pipeline(ApprovalPolicy::Never, kWorkspaces);
  // The path is relative and its folder is not created by the test, so reading the file back under
  // vault_ shows both where the path was resolved and that the write made the folder.
  const auto written =
      dispatch(*tested, "fs_write", {{"path", "notes/today.md"}, {"content", "hello"}});
  ASSERT_TRUE(std::holds_alternative<tools::Completed>(written)) << describe(written);
  EXPECT_EQ(testing::read_file(vault_ / "notes" / "today.md"), "hello");
  // The claim is recorded under the absolute path with a "file/" prefix, not under the relative
  // path the call gave.
  EXPECT_EQ(owner("file/" + (vault_ / "notes" / "today.md").string()), "agent:root")
      << "an unowned file becomes the writer's";
  const auto read = dispatch(*tested, "fs_read", {{"path", "notes/today.md"}});
  ASSERT_TRUE(std::holds_alternative<tools::Completed>(read)) << describe(read);
  EXPECT_EQ(std::get<tools::Completed>(read).value["content"], "hello");
}

// Runs with and without a workspace, as the two wirings could lead a handler's call down different
// paths. OnRequest does not stop it, because the tool only reads.
TEST_F(VaultPipelineTest, AReadingToolThatWaitsIsAwaited) {
  for (const unsigned wiring : {kNone, kWorkspaces}) {
    const auto tested = pipeline(ApprovalPolicy::OnRequest, wiring);
    EXPECT_EQ(describe(dispatch(*tested, "waits", {{"cell_id", "c"}})),
              R"(completed: {"awaited":{"cell_id":"c"}})");
  }
}

// The file tools run on the blocking pool, raced against the stop: a call
// whose turn has been stopped answers so at once and touches nothing, on the
// gated route and the approved one alike.
TEST_F(VaultPipelineTest, AStoppedTurnsFileCallAnswersAtOnceAndTouchesNothing) {
  // The policy lets writes through, so the stop alone can be what keeps the file from being
  // written.
  const auto tested = pipeline(ApprovalPolicy::Never, kWorkspaces);
  runtime::CancellationToken stop;
  // Cancelled before any call is built, so all four calls start with a turn that has already
  // ended.
  stop.cancel();
  const json write_args{{"path", "stopped.md"}, {"content", "x"}};
  for (const bool approved : {false, true}) {
    SCOPED_TRACE(approved ? "execute" : "dispatch");
    // The file never exists, so the read would fail anyway; the exact message below shows that it
    // was the stop that answered and not a missing file.
    for (const auto& [name, args] : {std::pair<std::string, json>{"fs_write", write_args},
                                     {"fs_read", json{{"path", "stopped.md"}}}}) {
      auto call = approved ? tested->execute(name, args, AgentId("agent:root"), stop, 1000, {})
                           : tested->dispatch_call(name, args, AgentId("agent:root"), stop, 1000);
      const auto outcome = runtime_.block_on(std::move(call));
      ASSERT_TRUE(std::holds_alternative<tools::Failed>(outcome)) << describe(outcome);
      EXPECT_EQ(std::get<tools::Failed>(outcome).message, name + " stopped by user");
    }
  }
  EXPECT_FALSE(fs::exists(vault_ / "stopped.md"));
}

// Arguments the model streamed as no JSON value (invalid UTF-8, a cut-off
// text) are answered with why, not run as if every argument were missing. A
// lone surrogate escape is broken text, not broken JSON: it reads as U+FFFD.
TEST_F(VaultPipelineTest, UnreadableToolInputIsAnsweredWithWhy) {
  const auto tested = pipeline(ApprovalPolicy::Never, kWorkspaces);
  // The first text is complete JSON apart from one byte, 0xff, that cannot occur in UTF-8; the
  // second is cut off after a key. Only the start of each message is compared, since what follows
  // in it is the parser's detail.
  const struct {
    std::string text;
    std::string starts;
  } cases[] = {
      {"{\"path\":\"\xff.md\",\"content\":\"x\"}",
       "the tool input is not valid UTF-8 (invalid UTF-8"},
      {R"({"path":"a.md","content":)", "the tool input is not valid JSON ("},
  };
  for (const auto& c : cases) {
    // Two workspace tools and a plain handler, so the check is seen on both routes. The echoing
    // probe would complete with whatever it is given, so its failure shows that the input was
    // refused before the handler ran.
    for (const char* tool : {"fs_write", "fs_read", "probe"}) {
      const auto outcome = dispatch(*tested, tool, model_client::parse_tool_arguments(c.text));
      ASSERT_TRUE(std::holds_alternative<tools::Failed>(outcome)) << describe(outcome);
      EXPECT_TRUE(std::get<tools::Failed>(outcome).message.starts_with(c.starts))
          << describe(outcome);
    }
  }
  EXPECT_TRUE(fs::is_empty(vault_));
}

TEST_F(VaultPipelineTest, OwnershipGateNamesWhoHoldsTheResource) {
  const std::string file = (vault_ / "plan.md").string();
  // The calls below carry no id, so the pipeline has to take the active tab and terminal from
  // here: browser_click without arguments becomes a claim on "browser.tab/3" and terminal_read one
  // on "terminal/5".
  ui_.merge({{"browserTabs", {{{"id", 3}, {"active", true}}}},
             {"terminals", {{{"id", 5}, {"active", true}}}}});
  struct Case {
    const char* tool;
    json args;
    std::string resource;
    resources::ResourceKind kind;
    const char* owner;
    std::string expected;
  };
  using resources::ResourceKind;
  // Who holds the resource decides the answer. The user's hold refuses the call outright, while
  // another agent's hold turns it into a question. Reading is the exception in the last row: a
  // terminal held by the user may be read, so that call passes the gate and fails only because no
  // pane is there to answer.
  const std::vector<Case> cases = {
      {"fs_write",
       {{"path", "plan.md"}, {"content", "x"}},
       "file/" + file,
       ResourceKind::File,
       "actor:user",
       "failed: the file " + file +
           " is open in your editor — close that tab or switch to another file and I'll pick it "
           "up"},
      {"fs_write",
       {{"path", "plan.md"}, {"content", "x"}},
       "file/" + file,
       ResourceKind::File,
       "agent:helper",
       "needs approval: the file " + file +
           " is currently held by another agent; handing it over needs your approval"},
      {"browser_click", json::object(), "browser.tab/3", ResourceKind::Browser, "actor:user",
       "failed: browser tab 3 is currently controlled by you; the agent can't take it without "
       "your say-so"},
      {"browser_click", json::object(), "browser.tab/3", ResourceKind::Browser, "agent:helper",
       "needs approval: browser tab 3 is currently held by another agent; handing it over needs "
       "your approval"},
      {"terminal_read", json::object(), "terminal/5", ResourceKind::Terminal, "agent:helper",
       "needs approval: terminal 5 is currently held by another agent; reading its scrollback "
       "needs your approval"},
      {"terminal_read", json::object(), "terminal/5", ResourceKind::Terminal, "actor:user",
       "failed: the embedded browser isn't open — open the Browser tab"},
  };
  const auto tested = pipeline(ApprovalPolicy::Never, kWorkspaces | kWebview);
  for (const auto& c : cases) {
    // Must come before the call, as it replaces the holder left by the row before; the same
    // pipeline serves all rows.
    own(c.resource, c.kind, c.owner);
    EXPECT_EQ(describe(dispatch(*tested, c.tool, c.args)), c.expected) << c.tool << " " << c.owner;
    EXPECT_EQ(owner(c.resource), c.owner) << "a refused call claims nothing";
  }
  EXPECT_FALSE(fs::exists(vault_ / "plan.md"));
}

// Covers the two ways a resource changes hands: an unowned one is claimed by the call that uses
// it, and a held one moves only with an approval.
TEST_F(VaultPipelineTest, AnUnownedTabIsClaimedAndAnApprovalTakesOverAHeldFile) {
  const auto tested = pipeline(ApprovalPolicy::OnFailure, kWorkspaces | kWebview);
  // The outcome is dropped on purpose, as no pane can answer. The claim is made before the command
  // is sent, so it stands even though the click fails. With no tab in the UI context and no id in
  // the arguments, the tab is 0.
  dispatch(*tested, "browser_click", json::object(), "agent:root:thread-1");
  EXPECT_EQ(owner("browser.tab/0"), "agent:root:thread-1");

  const std::string file = (vault_ / "held.md").string();
  own("file/" + file, resources::ResourceKind::File, "agent:helper");
  const json args = {{"path", "held.md"}, {"content", "mine now"}};
  // Works out which files the approval will cover, from the same arguments the call is then run
  // with. Handing the list to execute is what lets the write take the file over from the other
  // agent.
  const auto targets = tested->approved_write_targets("fs_write", args, AgentId("agent:root"));
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0], file_target(file));
  const auto done = execute(*tested, "fs_write", args, "agent:root", targets);
  ASSERT_TRUE(std::holds_alternative<tools::Completed>(done)) << describe(done);
  EXPECT_EQ(owner("file/" + file), "agent:root");
  EXPECT_EQ(testing::read_file(vault_ / "held.md"), "mine now");
}

// OnRequest would make the writer ask as a new call, so its completing here shows that the
// approved path leaves the policy out. The last line shows that approval does not make an unknown
// tool exist.
TEST_F(VaultPipelineTest, ExecuteRunsApprovedCallsWithoutTheirGates) {
  const auto tested = pipeline(ApprovalPolicy::OnRequest, kWorkspaces | kSpawner | kCli);
  // The user's decision travels inside the arguments. A skip still counts as completed, so the
  // model gets an answer it can go on from, and the spawner is never called; the capital letter
  // shows that the value's case does not matter here.
  EXPECT_EQ(
      describe(execute(*tested, "spawn_agent", {{"decision", "Skip"}})),
      R"(completed: {"detail":"the user skipped this task; do not spawn it — continue and handle the rest of the conversation.","status":"skipped"})");
  EXPECT_TRUE(spawner_->calls.empty());
  const auto spawned = execute(*tested, "spawn_agent", {{"task", "t"}, {"decision", "run"}});
  ASSERT_EQ(spawner_->calls.size(), 1u) << describe(spawned);
  // The decision is meant for the pipeline and is taken off before the arguments go to the
  // spawner.
  EXPECT_FALSE(spawner_->calls[0].second.contains("decision"));
  // The path is pasted into the expected JSON without escaping, so this comparison needs a scratch
  // path free of quotes and backslashes.
  EXPECT_EQ(describe(execute(*tested, "delegate_to_cli", {{"task", "t"}})),
            R"(completed: {"ranIn":")" + vault_.string() + R"("})");
  EXPECT_EQ(describe(execute(*tested, "writer", {{"k", 1}})),
            R"(completed: {"args":{"k":1},"tool":"writer"})");
  EXPECT_EQ(describe(execute(*tested, "server::tool", {})), "failed: unknown tool: server::tool");
}

// Which route a call took, as its outcome and the fakes show it: every tool
// is also registered as an echoing handler, the pane bridge has no pane to
// answer, the spawner records its calls and the delegation says where it ran.
class RouteProbe {
 public:
  // Build it right before the call it judges: it remembers how many spawner calls there were, and
  // a later growth of that number is how the agent route is recognized.
  RouteProbe(const FakeSpawner& spawner, std::string tool)
      : spawner_(spawner), tool_(std::move(tool)), calls_before_(spawner.calls.size()) {}

  // The order of the tests matters. The spawner's count comes first because redirect_agent reaches
  // the spawner and yet fails, which the outcome alone would not reveal. "workspace" is what is
  // left when nothing else matches, including other failures, so it is the weakest of the answers,
  // and an MCP call would be reported as such.
  std::string route_of(const DispatchOutcome& outcome) const {
    if (spawner_.calls.size() > calls_before_) return "agent";
    if (std::holds_alternative<tools::NeedsApproval>(outcome)) return "asks";
    if (const auto* done = std::get_if<tools::Completed>(&outcome)) {
      // An echoing handler signs its answer with the tool's name, so a match tells it apart from a
      // workspace tool that completes with an object of its own.
      if (done->value.is_object() && done->value.value("tool", "") == tool_) return "handler";
      if (done->value.is_object() && done->value.contains("ranIn")) return "cli";
      return "workspace";
    }
    const std::string& failed = std::get<tools::Failed>(outcome).message;
    if (failed == "the embedded browser isn't open — open the Browser tab") return "pane";
    // Delegation without a workspace is refused with this ending before the fake is reached, and
    // still counts as the delegation route.
    if (failed.ends_with("(no workspace scope wired)")) return "cli";
    return "workspace";
  }

 private:
  const FakeSpawner& spawner_;
  std::string tool_;
  std::size_t calls_before_;
};

// Yields the same words as RouteProbe, so the catalogue's route and the observed one can be
// compared as text. The switch has no default, which lets compilers that check enum switches point
// out an enumerator it lacks; the last return serves a value outside the list.
std::string route_name(tools::ToolRoute route) {
  switch (route) {
    case tools::ToolRoute::Handler:
      return "handler";
    case tools::ToolRoute::Workspace:
      return "workspace";
    case tools::ToolRoute::Pane:
      return "pane";
    case tools::ToolRoute::Agent:
      return "agent";
    case tools::ToolRoute::CliDelegation:
      return "cli";
    case tools::ToolRoute::Mcp:
      return "mcp";
  }
  return "?";
}

// A new call and an approved one take the route the catalogue gives the
// tool, or the handler's when that route's part is not wired; a new call
// that is always asked for shows no route until it is approved.
// The application refuses an agent's browser an address on this computer or
// its network, as it refuses the web fetch; the pipeline makes that refusal
// a question for the user, and the approved call goes again with the mark
// that lets it through. A model cannot set the mark itself.
TEST_F(VaultPipelineTest, AnAgentsBrowserAsksBeforeOpeningAPrivateAddress) {
  // The application's guard, as it answers: private hosts are refused
  // unless the command carries the user's approval. It keeps the commands.
  struct GuardedPane {
    // Commands are answered on the runtime's threads while the test thread reads the list, so both
    // sides take this lock.
    std::mutex mutex;
    std::vector<json> commands;
    panes::PaneAnswer answer(const json& command) {
      std::lock_guard lock(mutex);
      // Stored before the check below, so refused commands are kept too and their arguments can be
      // inspected afterwards.
      commands.push_back(command);
      const json& args = command["args"];
      const std::string url = args.value("url", "");
      const bool approved = args.value(std::string(runtime::kPrivateAddressApproved), false);
      for (const char* host : {"127.0.0.1", "169.254.169.254", "[::1]"}) {
        if (!approved && url.find(host) != std::string::npos) {
          // The refusal travels as an ordinary pane error carrying the guard's own text. The
          // "nope" error below goes the same way but stays a failure, so it is this text that
          // turns a refusal into a question.
          return std::unexpected(panes::pane_error(runtime::blocked_egress_text(host)));
        }
      }
      if (url == "nope") return std::unexpected(panes::pane_error("bad url: nope"));
      return json{{"url", url}};
    }
  };
  auto pane = std::make_shared<GuardedPane>();
  // Plays the application's side of the bridge: it takes each command, lets the pane answer it and
  // resolves it by its id. The subscription is made here, before the first dispatch, since a
  // command sent with nobody listening fails as a closed browser. The state goes in as parameters
  // so that the coroutine frame owns it.
  auto serving = runtime::spawn(
      runtime_.executor(),
      [](std::shared_ptr<GuardedPane> pane, std::shared_ptr<panes::PaneBridge> bridge,
         runtime::BroadcastReceiver<json> commands) -> runtime::Awaitable<void> {
        for (;;) {
          auto receiving = commands.recv();
          auto command = co_await std::move(receiving);
          if (!command) co_return;
          bridge->resolve((*command)["id"].get<std::uint64_t>(), pane->answer(*command));
        }
      }(pane, webview_, webview_->subscribe()));
  const auto tested = pipeline(ApprovalPolicy::Never, kWorkspaces | kWebview);
  const auto asks = [](const std::string& url) {
    return "needs approval: " + url +
           " is on this computer or its local network; opening it needs your approval";
  };
  const std::string mark(runtime::kPrivateAddressApproved);

  struct Case {
    const char* tool;
    json args;
    std::string dispatched;
  };
  // The question names the whole address as the model gave it, not just the host. The last two
  // rows are the controls: a public address completes and an unrelated error stays a failure.
  const Case cases[] = {
      {"browser_navigate", {{"url", "http://127.0.0.1:8080/"}}, asks("http://127.0.0.1:8080/")},
      {"browser_open_tab",
       {{"url", "http://169.254.169.254/latest"}},
       asks("http://169.254.169.254/latest")},
      // The model's own mark is taken off before the command goes.
      {"browser_navigate", {{"url", "http://[::1]/"}, {mark, true}}, asks("http://[::1]/")},
      {"browser_navigate",
       {{"url", "https://example.com/"}},
       R"(completed: {"url":"https://example.com/"})"},
      {"browser_navigate", {{"url", "nope"}}, "failed: bad url: nope"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.args.dump());
    EXPECT_EQ(describe(dispatch(*tested, c.tool, c.args)), c.dispatched);
  }
  {
    // The braces release the lock before the approved calls below. Were it still held, the pane
    // could not record the next command and the test would wait for ever.
    std::lock_guard lock(pane->mutex);
    for (const auto& command : pane->commands) {
      EXPECT_FALSE(command["args"].contains(mark)) << command.dump();
    }
  }

  // Approved, each goes where it was asked to.
  for (const auto& [tool, url] : {std::pair{"browser_navigate", "http://127.0.0.1:8080/"},
                                  std::pair{"browser_open_tab", "http://169.254.169.254/latest"}}) {
    EXPECT_EQ(describe(execute(*tested, tool, {{"url", url}})),
              std::string(R"(completed: {"url":")") + url + R"("})");
    // Taken only after the call has returned, for the same reason, and released at the end of each
    // round.
    std::lock_guard lock(pane->mutex);
    EXPECT_EQ(pane->commands.back()["args"][mark], true);
  }
}

// Sends each tool in the catalogue through both entry points, so a tool added there is covered
// without a change here. It compares three things: the route the pipeline names, the route a new
// call is seen to take and the route an approved call is seen to take.
TEST_F(VaultPipelineTest, BothEntryPointsRouteEveryToolTheSameWay) {
  const tool_catalogue::SpecList catalogue = tool_catalogue::all_builtin_tool_specs();
  for (const auto& spec : catalogue) {
    // Tools with some other effect get a reading handler, so that when a call falls back to the
    // handler, the handler's own effect does not make it ask.
    const bool runs_unasked = spec.routing.effect == tools::ToolEffect::Read ||
                              spec.routing.effect == tools::ToolEffect::Write ||
                              spec.routing.effect == tools::ToolEffect::Egress;
    extra_handlers_.emplace_back(spec.name,
                                 runs_unasked ? spec.routing.effect : tools::ToolEffect::Read);
  }
  // One set of arguments for all tools: promote_artifact is refused without an explicit space,
  // before it could ask. A tool that needs other arguments may fail, which does no harm, as only
  // the route is judged.
  const json args = {{"url", "https://example.com/"}, {"space", "s"}, {"project", "p"}};
  for (const unsigned panes_and_files : {unsigned{kWorkspaces | kWebview}, unsigned{kNone}}) {
    const auto tested = pipeline(ApprovalPolicy::Never, kSpawner | kCli | panes_and_files);
    for (const auto& spec : catalogue) {
      SCOPED_TRACE(spec.name + (panes_and_files ? " wired" : " without panes and workspace"));
      const tools::ToolRoute route = spec.routing.route;
      // Only the pane and workspace routes fall back to the handler when their part is missing.
      // The spawner and the delegation are wired in both rounds, so their routes stay as they are.
      const bool unwired =
          (route == tools::ToolRoute::Pane || route == tools::ToolRoute::Workspace) &&
          panes_and_files == kNone;
      const std::string expected = unwired ? "handler" : route_name(route);
      EXPECT_EQ(route_name(tested->route_of(spec.name).routing.route), expected);

      const RouteProbe before_dispatch(*spawner_, spec.name);
      const auto dispatched = dispatch(*tested, spec.name, args);
      const std::string asked = before_dispatch.route_of(dispatched);
      // Delegation needs the workspace scope before it can be asked for.
      const bool refused_before_asking =
          route == tools::ToolRoute::CliDelegation && panes_and_files == kNone;
      // An always-ask tool is expected to ask unless it fell back to its handler, which has no
      // such gate, or was refused earlier. In the second round delegate_to_cli therefore shows
      // "cli", through its missing workspace, and not "asks".
      if (spec.routing.gate == tools::ToolGate::AlwaysAsk && !unwired && !refused_before_asking) {
        EXPECT_EQ(asked, "asks") << describe(dispatched);
      } else {
        EXPECT_EQ(asked, expected) << describe(dispatched);
      }

      const RouteProbe before_execute(*spawner_, spec.name);
      const auto executed = execute(*tested, spec.name, args);
      EXPECT_EQ(before_execute.route_of(executed), expected) << describe(executed);
    }
  }
}

// A vault file that shares its content with a name elsewhere is never free
// to write, though the profile lets writes in the vault through: each tool
// that would write it asks first and writes nothing; once approved, the
// write lands in the vault's file and its twin keeps its own content.
TEST_F(VaultPipelineTest, AWriteToAHardLinkedFileAsksFirst) {
  const fs::path twin = scratch_.path() / "twin.md";
  // The twin lies outside the vault but in the same scratch folder, as a hard link cannot cross
  // file systems.
  testing::write_file(twin, "shared\n");
  fs::create_hard_link(twin, vault_ / "linked.md");
  const std::string patch =
      "*** Begin Patch\n*** Update File: linked.md\n-shared\n+patched\n*** End Patch\n";
  const std::string asks =
      "needs approval: writing linked.md would leave this workspace's free-write zone; writes "
      "outside it need your approval";
  struct Case {
    const char* tool;
    json args;
    std::string written;
  };
  // Each row names what the file holds once approved. The patch needs the line "shared" to be
  // there, so it relies on the loop restoring that content after the fs_write row.
  const std::vector<Case> cases = {
      {"fs_write", {{"path", "linked.md"}, {"content", "changed\n"}}, "changed\n"},
      {"apply_patch", {{"patch", patch}}, "patched\n"},
  };
  const auto tested = pipeline(ApprovalPolicy::OnFailure, kWorkspaces);
  // A plain file beside it is written at once.
  const auto beside = dispatch(*tested, "fs_write", {{"path", "free.md"}, {"content", "x"}});
  ASSERT_TRUE(std::holds_alternative<tools::Completed>(beside)) << describe(beside);
  EXPECT_EQ(testing::read_file(vault_ / "free.md"), "x");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    EXPECT_EQ(describe(dispatch(*tested, c.tool, c.args)), asks);
    EXPECT_EQ(testing::read_file(vault_ / "linked.md"), "shared\n") << "written before the yes";

    const auto approved = execute(*tested, c.tool, c.args);
    ASSERT_TRUE(std::holds_alternative<tools::Completed>(approved)) << describe(approved);
    EXPECT_EQ(testing::read_file(vault_ / "linked.md"), c.written);
    // Unchanged content here means that the write replaced the name in the vault with a new file
    // and did not write through the content both names shared.
    EXPECT_EQ(testing::read_file(twin), "shared\n");
    // The approved write left its own copy: tie the names again for the next case.
    fs::remove(vault_ / "linked.md");
    // Without this the next row would find "changed" in a file with a single name: the patch would
    // not match, and there would be no shared content left to ask about.
    fs::create_hard_link(twin, vault_ / "linked.md");
  }
}

// The profile's text enters every prompt: a write, patch or delete
// that lands on it asks first, however the path is spelled, and writes
// nothing before the yes; its neighbours are written at once.
TEST_F(VaultPipelineTest, AWriteThatLandsInTheProfileAsksFirst) {
  // Created before the loop, since the first checks need content that a wrongly allowed write
  // would change, and the alias below has to point at something real.
  const fs::path profile = vault_ / ".tavolen" / "profile.md";
  fs::create_directories(profile.parent_path());
  testing::write_file(profile, "## Identity\n\nAda\n");
  testing::write_file(vault_ / "notes.md", "n\n");
  fs::create_symlink(profile, vault_ / "alias.md");
  auto patch = [](const std::string& body) {
    return "*** Begin Patch\n" + body + "*** End Patch\n";
  };
  struct Case {
    const char* tool;
    json args;
    std::string asked_for;
  };
  // The same file reached in different ways: relative, absolute, through dot segments, through a
  // symbolic link, and inside a patch that updates or deletes it. The question repeats the path as
  // the call spelled it, so the alias row asks about "alias.md". The first row is run again at the
  // end, so keep a plain fs_write there.
  const std::vector<Case> cases = {
      {"fs_write",
       {{"path", ".tavolen/profile.md"}, {"content", "planted"}},
       ".tavolen/profile.md"},
      {"fs_write", {{"path", profile.string()}, {"content", "planted"}}, profile.string()},
      {"fs_write",
       {{"path", "notes/../.tavolen/./profile.md"}, {"content", "planted"}},
       "notes/../.tavolen/./profile.md"},
      {"fs_write", {{"path", "alias.md"}, {"content", "planted"}}, "alias.md"},
      {"apply_patch",
       {{"patch", patch("*** Update File: .tavolen/profile.md\n-Ada\n+planted\n")}},
       ".tavolen/profile.md"},
      {"apply_patch",
       {{"patch", patch("*** Delete File: .tavolen/profile.md\n")}},
       ".tavolen/profile.md"},
  };
  const auto tested = pipeline(ApprovalPolicy::OnFailure, kWorkspaces);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(describe(dispatch(*tested, c.tool, c.args)),
              "needs approval: writing " + c.asked_for +
                  " changes what every conversation's prompt holds; such writes need your "
                  "approval");
    EXPECT_EQ(testing::read_file(profile), "## Identity\n\nAda\n");
    EXPECT_EQ(testing::read_file(vault_ / "notes.md"), "n\n");
  }
  // Other files of the layout folder, and the vault's, are written at once.
  for (const char* free : {".tavolen/notes.md", "profile.md", "notes/.tavolen/profile.md"}) {
    const auto written = dispatch(*tested, "fs_write", {{"path", free}, {"content", "x"}});
    EXPECT_TRUE(std::holds_alternative<tools::Completed>(written)) << free << describe(written);
  }
  // Once approved, the write lands.
  const auto approved = execute(*tested, "fs_write", cases[0].args);
  ASSERT_TRUE(std::holds_alternative<tools::Completed>(approved)) << describe(approved);
  EXPECT_EQ(testing::read_file(profile), "planted");
}

// A space-level workspace: writes outside the space's free-write zone land
// in its Scratch project.
class SpacePipelineTest : public ToolPipelineTest {
 protected:
  void SetUp() override {
    // The base comes first, as the paths below hang on vault_ and the manager needs the open
    // database.
    ASSERT_NO_FATAL_FAILURE(ToolPipelineTest::SetUp());
    space_ = vault_ / "spaces" / "work";
    fs::create_directories(vault_ / "spaces");
    // Only the parent folder is made by hand. The space itself comes from the manager, so that it
    // exists in the database as well as on disk.
    ASSERT_TRUE(
        spaces::SpacesManager(vault_ / "spaces", *db_).create("work", "Work", std::nullopt));
    projects_ = std::make_shared<projects::ProjectsManager>(vault_ / "spaces", *db_);
    workspaces_ = workspace::WorkspaceRegistry::create(std::make_shared<workspace::SharedWorkspace>(
        workspace::WorkspaceState::space_guarded(vault_, space_, "work")));
  }
  fs::path space_;
};

// The same kind of write is treated in two ways. A relative path leaves room to choose, so the
// pipeline moves it into Scratch and says so; an absolute path names one exact place, so it is
// kept and the user is asked.
TEST_F(SpacePipelineTest, ARelativeWriteIsRehomedIntoScratchAndAnAbsoluteOneAsks) {
  const auto tested = pipeline(ApprovalPolicy::OnFailure, kWorkspaces);
  const auto done = dispatch(*tested, "fs_write", {{"path", "draft.md"}, {"content", "d"}});
  ASSERT_TRUE(std::holds_alternative<tools::Completed>(done)) << describe(done);
  const json& value = std::get<tools::Completed>(done).value;
  const auto scratch = tested->scratch_todo_root("work");
  // FAIL returns from the test, so the dereferences below never meet an empty optional.
  if (!scratch) FAIL() << "the space has no Scratch project";
  EXPECT_EQ(testing::read_file(*scratch / "draft.md"), "d");
  EXPECT_FALSE(fs::exists(space_ / "draft.md"));
  // The answer has to tell the model that its file is not where it asked: it holds the path as
  // requested and the folder it landed in, given relative to the vault and not to the space.
  EXPECT_EQ(value["redirected"], true);
  EXPECT_EQ(value["requested"], json::array({"draft.md"}));
  EXPECT_EQ(value["landedIn"], fs::relative(*scratch, vault_).string());
  EXPECT_TRUE(value["note"].get<std::string>().starts_with("No project was active"));

  const std::string absolute = (space_ / "top.md").string();
  EXPECT_EQ(describe(dispatch(*tested, "fs_write", {{"path", absolute}, {"content", "t"}})),
            "needs approval: writing " + absolute +
                " would leave the work space's free-write zone; writes outside it need your "
                "approval");
  // Once approved, the write lands where it was asked for.
  const auto approved = execute(*tested, "fs_write", {{"path", absolute}, {"content", "t"}});
  ASSERT_TRUE(std::holds_alternative<tools::Completed>(approved)) << describe(approved);
  EXPECT_EQ(testing::read_file(space_ / "top.md"), "t");

  const auto state = workspaces_->resolve_for(AgentId("agent:root"));
  // A shell command run from this workspace gets the same Scratch folder as its origin, so files
  // made by commands and by file tools end up together.
  EXPECT_EQ(tested->scratch_scope_for_shell(state).origin, *scratch);

  // The vault's layout folder is free to write from a space, but not its
  // profile, which every prompt carries.
  const std::string profile = (vault_ / ".tavolen" / "profile.md").string();
  EXPECT_EQ(describe(dispatch(*tested, "fs_write", {{"path", profile}, {"content", "p"}})),
            "needs approval: writing " + profile +
                " changes what every conversation's prompt holds; such writes need your approval");
  EXPECT_FALSE(fs::exists(profile));
}

// MCP names reach a server only when the last listing offered them.
class McpPipelineTest : public VaultPipelineTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(VaultPipelineTest::SetUp());
    ASSERT_EQ(testing::missing_mcp_servers(), "");
    mcp_ = std::make_shared<mcp::McpConnectionManager>(std::chrono::milliseconds(1500));
    const auto launch = testing::fake_mcp_server("normal");
    // Connects a real child process under the name "fake", which becomes the first part of the
    // tool names used below.
    const auto failures = runtime_.block_on(mcp::connect_mcp_servers(
        mcp_, {{"fake", mcp::McpServerSpec{launch.program, launch.args, {}}}}, {}));
    // The message reads failures[0], which is evaluated only when the assertion fails, so an empty
    // list is never indexed.
    ASSERT_TRUE(failures.empty()) << failures[0].reason;
    // Names are routed by the last listing, so without this call the tests would find their MCP
    // tools unknown. It must follow the connection.
    runtime_.block_on(mcp_->list_tools());
  }
};

// Only the form "server__tool" with a listed server is routed. "fake::echo-args" names the same
// tool in another form and stays unknown even as an approved call, while "other__echo-args" fails
// because no such server was connected.
TEST_F(McpPipelineTest, UnlistedServerNamesAreUnknownAndApprovedCallsReachTheServer) {
  const auto asking = pipeline(ApprovalPolicy::OnRequest, kNone);
  EXPECT_EQ(describe(dispatch(*asking, "fake__echo-args", {{"k", 1}})), "needs approval");
  EXPECT_EQ(describe(dispatch(*asking, "fake::echo-args", {{"k", 1}})),
            "failed: unknown tool: fake::echo-args");
  EXPECT_EQ(describe(dispatch(*asking, "other__echo-args", {{"k", 1}})),
            "failed: unknown tool: other__echo-args");

  const auto approved = execute(*asking, "fake__echo-args", {{"k", 1}});
  ASSERT_TRUE(std::holds_alternative<tools::Completed>(approved)) << describe(approved);
  // The server answers with text that is itself JSON, describing what it received, so it is parsed
  // a second time to check that the arguments arrived unchanged.
  const json seen =
      json::parse(std::get<tools::Completed>(approved).value["content"].get<std::string>());
  EXPECT_EQ(seen["arguments"], json({{"k", 1}}));
  EXPECT_EQ(describe(execute(*asking, "fake::echo-args", {{"k", 1}})),
            "failed: unknown tool: fake::echo-args");

  // Under Never the same tool runs without being asked for, so it was the policy that made it ask
  // above.
  const auto open = pipeline(ApprovalPolicy::Never, kNone);
  const auto direct = dispatch(*open, "fake__echo-args", {{"k", 2}});
  ASSERT_TRUE(std::holds_alternative<tools::Completed>(direct)) << describe(direct);
}

// A name the listing offered goes to its server on both entry points, even
// when a handler outside the catalogue is registered under it; a network
// tool registered under it keeps its egress rules on both.
TEST_F(McpPipelineTest, AListedNameTakesOneRouteOnBothEntryPoints) {
  // Tells the server from the echoing handler by the shape of the answer: the handler's has only
  // "tool" and "args", while the server's has "content".
  const auto reached_server = [](const DispatchOutcome& outcome) {
    const auto* done = std::get_if<tools::Completed>(&outcome);
    return done && done->value.contains("content");
  };
  // Registered under the very name the server offers, so both could serve the call and the answer
  // shows which one did.
  extra_handlers_ = {{"fake__echo-args", tools::ToolEffect::Write}};
  const auto shadowed = pipeline(ApprovalPolicy::Never, kNone);
  EXPECT_EQ(shadowed->route_of("fake__echo-args").routing.route, tools::ToolRoute::Mcp);
  const auto dispatched = dispatch(*shadowed, "fake__echo-args", {{"k", 1}});
  EXPECT_TRUE(reached_server(dispatched)) << describe(dispatched);
  const auto executed = execute(*shadowed, "fake__echo-args", {{"k", 1}});
  EXPECT_TRUE(reached_server(executed)) << describe(executed);

  // Only the effect differs from the first half, and it reverses the route: a network handler wins
  // over the listed name. The handlers are read when a pipeline is built, so a second one is
  // needed for the change to count.
  extra_handlers_ = {{"fake__echo-args", tools::ToolEffect::Egress}};
  const auto network = pipeline(ApprovalPolicy::Never, kNone);
  EXPECT_EQ(network->route_of("fake__echo-args").routing.route, tools::ToolRoute::Handler);
  const std::string echoed = R"(completed: {"args":{"k":1},"tool":"fake__echo-args"})";
  EXPECT_EQ(describe(dispatch(*network, "fake__echo-args", {{"k", 1}})), echoed);
  EXPECT_EQ(describe(execute(*network, "fake__echo-args", {{"k", 1}})), echoed);
}

}  // namespace
}  // namespace tavolen::core::tool_pipeline
