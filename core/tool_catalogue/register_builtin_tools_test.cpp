/*
 * Wires up a dispatcher on a temporary vault and database, then checks which catalogue tools have
 * handlers and that a few of them reach their stores. The registration functions run first, in the
 * test's own setup, and the later checks share that one dispatcher. The expected names are kept in
 * a hand-written set, so giving another catalogue tool a handler in this setup means extending the
 * set too.
 */
#include "core/tool_catalogue/register_builtin_tools.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/mutators/register_mutator_tools.h"
#include "core/tool_catalogue/tool_catalogue.h"
#include "core/tools/dispatch_outcome.h"
#include "testing/temp_dir.h"

namespace tavolen::core::tool_catalogue {
namespace {

namespace fs = std::filesystem;

// A caller whose writes no scope of its own limits.
const tools::WriteReach kAnyCaller = tools::WriteReach::unlimited();

// The catalogue tools whose handlers exist so far; the rest come with the
// shell, memory, layout, code-mode, fetch, workflow, skill and
// widget runners, or run in the dispatcher itself (panes, agents, delegation).
const std::set<std::string> kWiredNow{
    "fs_read",         "fs_write",         "apply_patch",        "mutate_space",  "create_project",
    "archive_project", "promote_artifact", "mutate_skill",       "mutate_flavor", "mutate_workflow",
    "draft_task_card", "memory_recall",    "record_widget_data", "skill",         "workflow_run"};

TEST(RegisterBuiltinToolsTest, WiredToolsAnswerAndTheRestAreUnknown) {
  tavolen::testing::TempDir scratch;
  // Resolves symbolic links, so that paths built from root are already in canonical form.
  const fs::path root = fs::canonical(scratch.path());
  const fs::path vault = root / "vault";
  fs::create_directories(vault / "spaces");
  auto db = storage::Db::open(root / "tavolen.db");
  // Stops the test here if the database did not open, because the lines below dereference db.
  ASSERT_TRUE(db) << db.error().to_string();
  tools::ToolDispatcher dispatcher(*db, safety::PermissionProfile::builtins({}).front());

  register_builtin_tools(dispatcher, std::make_shared<workspace::SharedWorkspace>(
                                         workspace::WorkspaceState::global(vault)));
  // The three folders are the homes of skills, flavors and workflows, in that order. They are
  // paths of the same type, so a swap would still compile.
  mutators::register_mutator_tools(dispatcher,
                                   {vault / ".tavolen" / "skills", vault / ".tavolen" / "flavors",
                                    vault / ".tavolen" / "workflows"},
                                   spaces::SpacesManager(vault / "spaces", *db),
                                   projects::ProjectsManager(vault / "spaces", *db));
  register_store_tools(
      dispatcher,
      {std::make_shared<memory::SqliteMemoryStore>(*db, embeddings::shared_embedder(), vault),
       std::make_shared<spaces::SpacesManager>(vault / "spaces", *db),
       widget_data::WidgetDataStore(*db),
       std::make_shared<skills::SkillsManager>(vault / ".tavolen" / "skills")});
  register_workflow_tool(
      dispatcher, std::make_shared<workflows::WorkflowsManager>(vault / ".tavolen" / "workflows"));

  for (const auto& spec : all_builtin_tool_specs()) {
    // Compares two booleans, so it fails both for a missing handler and for an unexpected one. A
    // name in kWiredNow that is not in the catalogue goes unnoticed, since the loop walks the
    // catalogue.
    EXPECT_EQ(dispatcher.handler(spec.name) != nullptr, kWiredNow.contains(spec.name)) << spec.name;
  }
  // One sample each from the shell, pane, agent and delegation tools. Without a handler or runner,
  // a known catalogue name gets the same "unknown tool" answer as a made-up one.
  for (const char* unwired : {"shell_run", "browser_click", "spawn_agent", "delegate_to_cli"}) {
    EXPECT_EQ(dispatcher.dispatch(unwired, nlohmann::json::object(), kAnyCaller, 0),
              tools::DispatchOutcome(tools::Failed{"unknown tool: " + std::string(unwired)}));
  }
  // No title is passed, so the expected "Draft Writing" comes from the drafter's own reading of
  // "write a memo".
  const auto drafted =
      dispatcher.dispatch("draft_task_card", {{"task", "write a memo"}}, kAnyCaller, 0);
  const auto* card = std::get_if<tools::Completed>(&drafted);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->value["task_title"], "Draft Writing");
  // The store tools answer through their stores.
  EXPECT_EQ(dispatcher.dispatch("skill", {{"slug", "none"}}, kAnyCaller, 0),
            tools::DispatchOutcome(tools::Failed{"no skill `none`"}));
  // A write asks the user first.
  EXPECT_TRUE(std::holds_alternative<tools::NeedsApproval>(
      dispatcher.dispatch("record_widget_data", {{"name", "n"}}, kAnyCaller, 0)));
  // The database is new and holds no turns, and that counts as a completed call with a message,
  // not as a failure.
  const auto recalled = dispatcher.dispatch("memory_recall", {{"query", "q"}}, kAnyCaller, 0);
  const auto* recall = std::get_if<tools::Completed>(&recalled);
  ASSERT_NE(recall, nullptr);
  EXPECT_EQ(recall->value["markdown"], "No matching turns.");
  // The workflow tool asks the vault's workflows folder.
  EXPECT_EQ(dispatcher.handler("workflow_run")->call({{"slug", "absent"}}),
            tools::ToolResult(std::unexpected("not found: workflow `absent`")));
}

}  // namespace
}  // namespace tavolen::core::tool_catalogue
