/*
 * Drives answer_tool_call_approval from raw JSON parameters to its answer, against a fresh
 * database and a real queue, gate and pipeline. Only the spawner is a fake: it records what it is
 * asked to start and replies with a status the test picks. Tests queue a plain call or park a
 * spawn card, answer it, then check the reply, the queue's status and the task files on disk.
 */
#include "core/tool_pipeline/tool_call_answers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/file.h"
#include "core/safety/permission_profile.h"
#include "core/testing/db_fixture.h"
#include "protocol/id_literals.h"
#include "runtime/runtime.h"

namespace tavolen::core::tool_pipeline {
namespace {
using namespace protocol::id_literals;

namespace fs = std::filesystem;
using nlohmann::json;
using protocol::AgentId;
using storage::testing_support::exec;

// The service's spawning as a review card's run reaches it: answers with
// the status it is set to, recording every spawn.
class RecordingSpawner final : public tool_pipeline::SubAgentSpawner {
 public:
  runtime::Awaitable<tool_pipeline::AgentToolResult> spawn_agent(
      AgentId caller, json args, runtime::CancellationToken) override {
    // Recorded before the reply, so a spawn that is then reported as blocked counts too.
    spawns.push_back({caller.str(), args});
    co_return json{{"status", status}, {"agent_id", "agent:helper-0123abcd"}};
  }
  runtime::Awaitable<tool_pipeline::AgentToolResult> await_agents(
      AgentId, json, runtime::CancellationToken) override {
    co_return json::object();
  }
  runtime::Awaitable<tool_pipeline::AgentToolResult> redirect_agent(AgentId, json) override {
    co_return json::object();
  }
  // Tests change this to make the same spawn look refused; just "running" keeps the task file.
  std::string status = "running";
  std::vector<std::pair<std::string, json>> spawns;
};

// Holds the parts the tests share. They can drop the queue or the pipeline from deps_ to see how
// the answer changes without it.
class ToolCallAnswersTest : public storage::testing_support::FreshDbTest {
 protected:
  void SetUp() override {
    // The base fixture must succeed first, because the queue and dispatcher below use its
    // database.
    ASSERT_NO_FATAL_FAILURE(FreshDbTest::SetUp());
    queue_ = std::make_shared<approval_queue::ApprovalQueue>(*db_);
    auto tools = std::make_shared<tools::ToolDispatcher>(
        *db_, safety::PermissionProfile::builtins({}).front());
    tool_pipeline::PipelineParts parts;
    parts.tools = tools;
    parts.sub_agent_spawner = spawner_;
    deps_ = {queue_, gate_, std::make_shared<tool_pipeline::ToolPipeline>(std::move(parts))};
    // The folder name matters: "launch-site" is reported as the project name "Launch Site" later
    // on.
    project_ = scratch_.path() / "launch-site";
    fs::create_directories(project_);
  }

  // The status of a queued item, or "absent" when it cannot be read.
  std::string status_of(std::int64_t id) const {
    // A read error and a missing item both become an empty optional here, hence the single word
    // "absent".
    const auto item = queue_->get(id).value_or(std::nullopt);
    return item ? item->status : "absent";
  }

  std::int64_t queue_call(const json& payload) {
    auto id = queue_->submit_tool_call(payload, 1);
    EXPECT_TRUE(id);
    // After a failed submit the expectation is already reported; -1 just lets the test carry on.
    return id.value_or(-1);
  }

  // The default input asks for review and has one goal, so a test that sends no edits still has a
  // complete card to run.
  std::int64_t park_card(json input = {{"task", "Draft the launch notes"},
                                       {"task_title", "Launch Notes"},
                                       {"goals", {"Write 3 notes"}},
                                       {"review_before_run", true}}) {
    // "parked" set to true sends the approval to the pipeline instead of the gate. The null space
    // slug is not a string, so the Scratch lookup is skipped.
    return queue_call({{"toolUseId", "tu_card"},
                       {"name", "spawn_agent"},
                       {"input", std::move(input)},
                       {"agentId", "agent:root:thread-1"},
                       {"parked", true},
                       {"todoRoot", project_.string()},
                       {"todoSpaceSlug", nullptr}});
  }

  // The answer as JSON text or "code message"; "handler" when the request
  // is left to the proposal handler.
  std::string answer(const std::optional<json>& params) {
    // Read as the method table reads it before the handler is called.
    auto record = jsonrpc::read_params_by_rule<protocol::ApprovalsRespondParams>(params);
    // Parameters that cannot be read fail here, before the handler is reached, and give the same
    // "code message" text as its own errors.
    if (!record) return std::to_string(record.error().code) + " " + record.error().message;
    const auto answered = runtime_.block_on(answer_tool_call_approval(deps_, std::move(*record)));
    // The outer optional is tested before the inner result: empty means passed on, and only a
    // filled one can hold an error or a value.
    if (!answered) return "handler";
    if (!*answered) {
      return std::to_string(answered->error().code) + " " + answered->error().message;
    }
    return (*answered)->dump();
  }

  std::vector<fs::path> task_files() const {
    std::vector<fs::path> files;
    std::error_code error;
    // With the error_code overload a missing tasks folder yields an empty list, which is what
    // tests of unwritten tasks expect.
    for (const auto& entry : fs::directory_iterator(project_ / ".tavolen/tasks", error)) {
      files.push_back(entry.path());
    }
    return files;
  }

  runtime::Runtime runtime_{2};
  std::shared_ptr<approval_queue::ApprovalQueue> queue_;
  // Built with the fixture, ahead of SetUp, because deps_ and the pipeline take shared copies of
  // the gate and spawner there.
  std::shared_ptr<tools::ApprovalGate> gate_ = std::make_shared<tools::ApprovalGate>();
  std::shared_ptr<RecordingSpawner> spawner_ = std::make_shared<RecordingSpawner>();
  ToolCallAnswerDeps deps_;
  fs::path project_;
};

TEST_F(ToolCallAnswersTest, RefusesOrPassesOnWhatIsNotAToolCallAnswer) {
  const auto call = queue_call({{"toolUseId", "tu_1"}, {"name", "fs_write"}, {"input", {}}});
  const auto no_use_id = queue_call({{"name", "fs_write"}});
  // Inserted by SQL because queue_call submits nothing but tool calls, and this test needs an item
  // of another kind.
  exec(*db_,
       "INSERT INTO approval_queue (kind, payload_json, created_at) VALUES "
       "('skill_proposal', '{\"name\":\"x\"}', 2)");
  // Counts on the raw insert getting the id right after the last queued call.
  const auto proposal = no_use_id + 1;
  // The first rows fail while the parameters are read, where an id of 3.0 or a quoted number does
  // not pass as an integer. The middle rows reach the handler and are refused there, and the last
  // two are passed on.
  const std::pair<std::optional<json>, std::string> cases[] = {
      {std::nullopt, "-32602 missing params"},
      {json::array({call}), "-32602 missing `id`"},
      {json{{"id", 3.0}, {"action", "approve"}}, "-32602 missing `id`"},
      {json{{"id", std::to_string(call)}, {"action", "approve"}}, "-32602 missing `id`"},
      {json{{"id", call}}, "-32602 missing `action`"},
      {json{{"id", call}, {"action", "decline_forever"}},
       "-32602 unknown action `decline_forever` for a tool_call approval"},
      {json{{"id", call}, {"action", "edit_then_approve"}},
       "-32602 unknown action `edit_then_approve` for a tool_call approval"},
      {json{{"id", call}, {"action", "Approve"}},
       "-32602 unknown action `Approve` for a tool_call approval"},
      {json{{"id", no_use_id}, {"action", "approve"}},
       "-32603 tool_call item is missing `toolUseId`"},
      // Not a tool call's: the proposal handler answers.
      {json{{"id", proposal}, {"action", "decline_forever"}}, "handler"},
      {json{{"id", 999}, {"action", "approve"}}, "handler"},
  };
  for (const auto& [params, expected] : cases) {
    EXPECT_EQ(answer(params), expected) << (params ? params->dump() : "absent");
  }
  // None of the refused answers may have decided the item.
  EXPECT_EQ(status_of(call), "pending");
  // Even a valid approval is passed on when there is no queue to look the item up in.
  deps_.queue = nullptr;
  EXPECT_EQ(answer(json{{"id", call}, {"action", "approve"}}), "handler");
}

TEST_F(ToolCallAnswersTest, HandsTheDecisionToTheWaitingRunOnce) {
  // The waiter registers before the answer is sent, under the same agent and tool use id as the
  // queued payload; the gate matches on that pair.
  auto approved_waiter = gate_->register_call("agent:a"_agent, "tu_1");
  const auto approved = queue_call({{"toolUseId", "tu_1"}, {"agentId", "agent:a"}});
  EXPECT_EQ(answer(json{{"id", approved}, {"action", "approve"}, {"editedInput", {{"x", 1}}}}),
            R"({"delivered":true})");
  // The edited input must arrive with the approval, as the waiting run has no other way to learn
  // of it here.
  EXPECT_EQ(approved_waiter.try_recv(),
            tools::ApprovalDecision(tools::approval::Approve{json{{"x", 1}}}));
  EXPECT_EQ(status_of(approved), "approved");
  // Decided already: delivered, and nothing reaches anyone.
  EXPECT_EQ(answer(json{{"id", approved}, {"action", "decline"}}), R"({"delivered":true})");
  // The later decline is answered as delivered but must not overturn the first decision.
  EXPECT_EQ(status_of(approved), "approved");

  // Without "agentId" the call is the supervising root's.
  auto declined_waiter = gate_->register_call("agent:root"_agent, "tu_2");
  const auto declined = queue_call({{"toolUseId", "tu_2"}});
  EXPECT_EQ(answer(json{{"id", declined}, {"action", "decline"}}), R"({"delivered":true})");
  // The request gave no reason, so the waiter receives the default one.
  EXPECT_EQ(declined_waiter.try_recv(),
            tools::ApprovalDecision(tools::approval::Decline{"declined by the user"}));

  // Nobody waits any more: recorded, not delivered.
  const auto orphan = queue_call({{"toolUseId", "tu_3"}, {"agentId", "agent:gone"}});
  // No call was registered for this agent, so the gate reaches nobody, yet the approval is still
  // stored.
  EXPECT_EQ(answer(json{{"id", orphan}, {"action", "approve"}}), R"({"delivered":false})");
  EXPECT_EQ(status_of(orphan), "approved");

  // A run that timed out declined its item itself.
  const auto timed_out = queue_call({{"toolUseId", "tu_4"}, {"agentId", "agent:a"}});
  // Declining straight through the queue stands in for the run giving up; the late approval must
  // then change nothing.
  ASSERT_TRUE(queue_->respond(timed_out, approval_queue::decision::Decline{}, 2));
  EXPECT_EQ(answer(json{{"id", timed_out}, {"action", "approve"}}), R"({"delivered":true})");
  EXPECT_EQ(status_of(timed_out), "declined");
}

TEST_F(ToolCallAnswersTest, AnApprovedCardWritesItsTaskThenSpawnsFromIt) {
  const auto card = park_card();
  // Title and goal count differ from the parked card's, so the checks below can tell that the
  // edited input was used. The blank goal should vanish.
  const json edited = {{"task", "Draft the launch notes"},
                       {"task_title", "Launch: Notes v2"},
                       {"goals", {"Write 5 notes", " "}},
                       {"review_artifact", "notes doc"},
                       {"review_before_run", true}};
  const json answered =
      json::parse(answer(json{{"id", card}, {"action", "approve"}, {"editedInput", edited}}));
  // The file name comes from the edited title: "Launch: Notes v2" becomes "launch-notes-v2".
  const fs::path task_file = project_ / ".tavolen/tasks/launch-notes-v2.md";
  EXPECT_EQ(answered["delivered"], true);
  EXPECT_EQ(answered["approvedTool"]["status"], "running");
  EXPECT_EQ(answered["approvedTool"]["fromCache"], false);
  const json& result = answered["approvedTool"]["result"];
  EXPECT_EQ(result["todo_task_path"], task_file.string());
  EXPECT_EQ(result["todo_project_name"], "Launch Site");
  // No warning means the agent was linked to the task file without trouble.
  EXPECT_FALSE(result.contains("todo_link_warning"));

  ASSERT_EQ(spawner_->spawns.size(), 1U);
  EXPECT_EQ(spawner_->spawns[0].first, "agent:root:thread-1");
  const json& args = spawner_->spawns[0].second;
  // The sub-agent must get the text built from the task file, including its path, not the bare
  // task from the card.
  EXPECT_TRUE(args["task"].get<std::string>().starts_with(
      "Plan and execute the task \"Launch: Notes v2\".\n\nOriginal request:\nDraft the launch "
      "notes\n\nWork from the shared project task file at " +
      task_file.string()))
      << args["task"];
  EXPECT_EQ(args["scope"], "active_root_only");
  EXPECT_EQ(args["_tavolen_scope_root"], project_.string());

  const auto text = base::read_file(task_file);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("title: \"Launch: Notes v2\"\n"), std::string::npos) << *text;
  // The id is the one the fake spawner returned, which shows the file was updated after the spawn.
  EXPECT_NE(text->find("tavolen_agent_id: agent:helper-0123abcd\n"), std::string::npos) << *text;
  // One checkbox follows the heading and the next section comes directly after it, so the blank
  // goal left no line.
  EXPECT_NE(text->find("## Goals\n\n- [ ] Write 5 notes\n\n## What you review\n\nnotes doc"),
            std::string::npos)
      << *text;

  // A second approval runs nothing.
  EXPECT_EQ(answer(json{{"id", card}, {"action", "approve"}}), R"({"delivered":true})");
  // Spawn count and file count both stay at one, so the repeat neither started an agent nor wrote
  // a second task.
  EXPECT_EQ(spawner_->spawns.size(), 1U);
  EXPECT_EQ(task_files().size(), 1U);
}

TEST_F(ToolCallAnswersTest, ACardThatDoesNotStartLeavesNoTaskFile) {
  // Declined: nothing runs.
  EXPECT_EQ(answer(json{{"id", park_card()}, {"action", "decline"}}), R"({"delivered":true})");
  // Skipped by its decision: answered by the pipeline, no task file.
  json skip = {{"task", "x"}, {"decision", "SKIP"}};
  // The capitals in "SKIP" also check that the decision is compared without regard to case.
  const json skipped = json::parse(answer(json{{"id", park_card(skip)}, {"action", "approve"}}));
  EXPECT_EQ(skipped["approvedTool"]["status"], "skipped");
  // A spawn the service refuses: the task file goes again.
  spawner_->status = "blocked";
  const json blocked = json::parse(answer(json{{"id", park_card()}, {"action", "approve"}}));
  EXPECT_EQ(blocked["approvedTool"]["status"], "blocked");
  // The path is added only for a running agent, so a rolled-back task is not advertised.
  EXPECT_FALSE(blocked["approvedTool"]["result"].contains("todo_task_path"));
  // The one spawn is the blocked one; the declined and the skipped card never reached the spawner.
  EXPECT_EQ(spawner_->spawns.size(), 1U);
  EXPECT_TRUE(task_files().empty());

  // A Todo folder that cannot be made: rejected before anything runs.
  fs::remove_all(project_);
  // A plain file now sits where the project folder was, so no folder can be created beneath it.
  ASSERT_TRUE(base::create_file_if_absent(project_, "a file, not a folder"));
  const json rejected = json::parse(answer(json{{"id", park_card()}, {"action", "approve"}}));
  EXPECT_EQ(rejected["approvedTool"]["status"], "rejected");
  EXPECT_TRUE(rejected["approvedTool"]["reason"].get<std::string>().starts_with(
      "Could not create this project's Todo folder: "));
  // Still one: the failed hand-off ended the run before the spawner was asked.
  EXPECT_EQ(spawner_->spawns.size(), 1U);

  // Without a pipeline an approved card is only recorded.
  deps_.pipeline = nullptr;
  // The reply has no "approvedTool", which shows that nothing was run.
  EXPECT_EQ(answer(json{{"id", park_card()}, {"action", "approve"}}), R"({"delivered":true})");
}

}  // namespace
}  // namespace tavolen::core::tool_pipeline
