// A sub-agent spawned with a scope, and every agent it spawns, writes only
// inside that scope through every tool that writes: the mutators, the
// workflow run request and the file tools alike. Run on the booted core, so
// the scope is the one spawning gives and the tools are the registered ones.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/active_place/recompute.h"
#include "core/service/build_service.h"
#include "core/storage/db.h"
#include "core/sub_agents/agent_tools.h"
#include "core/sub_agents/sub_agents.h"
#include "core/testing/run_to_end.h"
#include "core/testing/service_boot.h"
#include "core/tool_pipeline/tool_pipeline.h"
#include "core/turn_machinery/turn_machinery.h"
#include "core/vault/vault.h"
#include "runtime/runtime.h"
#include "testing/fake_provider_server.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::sub_agents {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using protocol::AgentId;
using tools::DispatchOutcome;
using TurnResult = std::expected<turn_runner::TurnOutcome, Error>;

std::string describe(const DispatchOutcome& outcome) {
  if (const auto* done = std::get_if<tools::Completed>(&outcome)) {
    return "completed: " + done->value.dump();
  }
  if (std::holds_alternative<tools::NeedsApproval>(outcome)) return "needs approval";
  return "failed: " + std::get<tools::Failed>(outcome).message;
}

// Every folder and file under `root` outside `skipped`, each file with its
// text, so that any write there shows as a difference.
std::map<std::string, std::string> tree_outside(const fs::path& root, const fs::path& skipped) {
  std::map<std::string, std::string> seen;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path() == skipped) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string name = fs::relative(it->path(), root).string();
    seen[name] =
        it->is_regular_file() ? tavolen::testing::read_file(it->path()) : std::string("<folder>");
  }
  return seen;
}

// The sub-agents' turns never end by themselves here: a scoped agent keeps
// its scope only while it runs.
runtime::Awaitable<TurnResult> held_turn(runtime::CancellationToken token) {
  auto stopped = token.cancelled();
  co_await std::move(stopped);
  co_return turn_runner::TurnOutcome{"stopped", std::nullopt, true, false};
}

class ConfinedWritesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto booted =
        tavolen::testing::boot_service_against(runtime_.executor(), server_, temp_.path());
    ASSERT_TRUE(booted) << booted.error().to_string();
    core_ = booted->core;
    service_ = booted->service;
    core_->sub_agents->set_turn(
        [](const std::shared_ptr<turn_machinery::TurnMachinery>&, const protocol::ThreadId&,
           const AgentId&, runtime::CancellationToken token, std::optional<std::string>,
           std::vector<turns::agent_op::AgentMessage>) { return held_turn(std::move(token)); });
    const auto vault_root = core_->sub_agent_work().vault_root;
    ASSERT_TRUE(vault_root);
    vault_ = *vault_root;
    // The test's own managers of the core's spaces, projects and workflows:
    // they keep nothing of their own, so they see and change what the core's
    // do, over the same folders and database.
    auto db = storage::Db::open(booted->settings.data_dir / service::kDatabaseFileName);
    ASSERT_TRUE(db) << db.error().to_string();
    spaces_ = std::make_shared<spaces::SpacesManager>(vault_ / "spaces", *db);
    projects_ = std::make_shared<projects::ProjectsManager>(vault_ / "spaces", *db);
    const workflows::WorkflowsManager workflows(vault_ / vault::kLayoutDirName / "workflows");

    // Space alpha is active; space beta holds a project with a file, and the
    // vault a saved workflow.
    ASSERT_TRUE(spaces_->create("alpha", "Alpha", std::nullopt));
    ASSERT_TRUE(spaces_->create("beta", "Beta", std::nullopt));
    const auto plan = projects_->create("beta", "Plan", false);
    ASSERT_TRUE(plan) << plan.error().to_string();
    tavolen::testing::write_file(plan->root / "notes.md", "beta's notes\n");
    ASSERT_TRUE(workflows.write("daily", "Daily", "Do it.", {{"kind", "manual"}}));
    ASSERT_TRUE(spaces_->activate("alpha", std::nullopt));
    const auto& workspaces = service_->tool_pipeline()->parts().workspaces;
    ASSERT_TRUE(workspaces);
    active_place::recompute(*workspaces->global(), vault_, *spaces_, projects_.get());
    alpha_ = spaces_->root_folder("alpha").value();
    beta_ = spaces_->root_folder("beta").value();
  }

  void TearDown() override {
    for (const auto& id : spawned_) {
      (void)run(cancel_agent_tree(core_->sub_agent_work(), AgentId(id), false));
    }
  }

  template <class T>
  T run(runtime::Awaitable<T> work) {
    return tavolen::testing::run_to_end(runtime_, std::move(work));
  }

  std::string spawn(const std::string& caller, json args) {
    auto spawned =
        run(spawn_agent_tool(core_->sub_agent_work(), AgentId(caller), std::move(args), {}));
    EXPECT_TRUE(spawned) << (spawned ? "" : spawned.error().to_string());
    if (!spawned || !(*spawned)["agent_id"].is_string()) return {};
    spawned_.insert(spawned_.begin(), (*spawned)["agent_id"].get<std::string>());
    return spawned_.front();
  }

  // The call as a turn makes it, and as it runs once the user approved it.
  DispatchOutcome dispatch(const std::string& caller, const std::string& tool, const json& args) {
    return run(service_->tool_pipeline()->dispatch_call(tool, args, AgentId(caller), {}, 1000));
  }
  DispatchOutcome approved(const std::string& caller, const std::string& tool, const json& args) {
    return run(
        service_->tool_pipeline()->execute(tool, args, AgentId(caller), {}, 1000, std::nullopt));
  }

  // What lies outside space alpha: the vault's files and the rows of the
  // spaces and of beta's projects.
  std::map<std::string, std::string> outside_alpha() const {
    auto seen = tree_outside(vault_, alpha_);
    const auto spaces = spaces_->list().value();
    for (const auto& space : spaces) seen["space row " + space.slug] = space.name;
    const auto projects = projects_->list("beta").value();
    for (const auto& project : projects) {
      seen["beta project row " + project.slug] = project.is_archived ? "archived" : "active";
    }
    return seen;
  }

  tavolen::testing::TempDir temp_;
  tavolen::testing::FakeProviderServer server_;
  runtime::Runtime runtime_{2};
  std::shared_ptr<service::Core> core_;
  std::shared_ptr<turn_machinery::TurnMachinery> service_;
  std::shared_ptr<spaces::SpacesManager> spaces_;
  std::shared_ptr<projects::ProjectsManager> projects_;
  fs::path vault_, alpha_, beta_;
  std::vector<std::string> spawned_;  // the newest first
};

TEST_F(ConfinedWritesTest, AScopedHelperAndItsChildWriteNothingOutsideTheScope) {
  const std::string root(protocol::kSupervisorAgentId);
  const std::string helper = spawn(root, {{"task", "t"}, {"scope", "active_root_only"}});
  const std::string child = spawn(helper, {{"task", "g"}});
  ASSERT_FALSE(helper.empty() || child.empty());

  struct Case {
    std::string tool;
    json args;
    std::function<bool()> landed;  // once an agent without a scope made the call
  };
  const fs::path layout = vault_ / vault::kLayoutDirName;
  const std::vector<Case> cases{
      {"mutate_skill",
       {{"slug", "planted"}, {"name", "Planted"}, {"description", "d"}, {"body", "b"}},
       [&] { return fs::exists(layout / "skills" / "planted" / "SKILL.md"); }},
      {"mutate_flavor",
       {{"slug", "planted"}, {"name", "Planted"}, {"description", "d"}, {"body", "b"}},
       [&] { return fs::exists(layout / "flavors" / "planted" / "FLAVOR.md"); }},
      {"mutate_workflow",
       {{"slug", "planted"}, {"name", "Planted"}, {"body", "b"}},
       [&] { return fs::exists(layout / "workflows" / "planted" / "workflow.md"); }},
      {"workflow_run",
       {{"slug", "daily"}},
       [&] {
         const fs::path state = layout / "workflows" / "daily" / "state.json";
         return fs::exists(state) && tavolen::testing::read_file(state).find(
                                         "\"run_requested\": true") != std::string::npos;
       }},
      {"mutate_space",
       {{"slug", "gamma"}, {"name", "Gamma"}},
       [&] { return spaces_->load("gamma").has_value(); }},
      {"create_project",
       {{"name", "Escape"}, {"space", "beta"}},
       [&] { return fs::exists(beta_ / "projects" / "escape"); }},
      {"promote_artifact",
       {{"space", "beta"}, {"project", "plan"}, {"paths", {"notes.md"}}},
       [&] { return fs::exists(beta_ / "library" / "notes.md"); }},
      {"archive_project",
       {{"slug", "plan"}, {"space", "beta"}},
       [&] { return fs::exists(beta_ / "projects" / "archived" / "plan"); }},
      {"fs_write",
       {{"path", (beta_ / "planted.md").string()}, {"content", "x"}},
       [&] { return fs::exists(beta_ / "planted.md"); }},
  };

  const auto before = outside_alpha();
  const auto config = core_->sub_agent_work().config;
  ASSERT_TRUE(config);
  // Under the start-up profile and under ":read_only" alike, a call is
  // refused before the user would be asked, and again once the user approved
  // it. (fs_write may still ask first, under ":read_only" or for a file the
  // other agent's refused write claimed, and then fails as it always has.)
  for (const json& profile : {json(nullptr), json(":read_only")}) {
    SCOPED_TRACE(profile.dump());
    ASSERT_TRUE(config->set("permission_profile", profile));
    for (const auto& c : cases) {
      SCOPED_TRACE(c.tool);
      for (const auto& agent : {helper, child}) {
        SCOPED_TRACE(agent);
        const std::string refused = "failed: path escapes the workspace";
        const std::string dispatched = describe(dispatch(agent, c.tool, c.args));
        if (c.tool == "fs_write") {
          EXPECT_TRUE(dispatched == refused || dispatched == "needs approval") << dispatched;
        } else {
          EXPECT_EQ(dispatched, refused);
        }
        EXPECT_EQ(describe(approved(agent, c.tool, c.args)), "failed: path escapes the workspace");
        EXPECT_EQ(outside_alpha(), before);
      }
    }
  }
  // The same calls of an agent without a scope land, so each refusal above
  // kept a real write out.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    const auto outcome = approved(root, c.tool, c.args);
    EXPECT_TRUE(std::holds_alternative<tools::Completed>(outcome)) << describe(outcome);
    EXPECT_TRUE(c.landed());
  }
}

TEST_F(ConfinedWritesTest, AScopedHelperStillWritesInsideItsScope) {
  const std::string root(protocol::kSupervisorAgentId);
  const std::string helper = spawn(root, {{"task", "t"}, {"scope", "active_root_only"}});
  const std::string child = spawn(helper, {{"task", "g"}});
  ASSERT_FALSE(helper.empty() || child.empty());
  const auto before = outside_alpha();
  const std::vector<std::pair<std::string, std::string>> makers{{helper, "Helper work"},
                                                                {child, "Child work"}};
  for (const auto& [agent, name] : makers) {
    SCOPED_TRACE(agent);
    const auto made = approved(agent, "create_project", {{"name", name}});
    ASSERT_TRUE(std::holds_alternative<tools::Completed>(made)) << describe(made);
    const fs::path project(std::get<tools::Completed>(made).value["root"].get<std::string>());
    EXPECT_EQ(project.parent_path(), alpha_ / "projects");
    const auto written = approved(
        agent, "fs_write", {{"path", (project / "draft.md").string()}, {"content", "draft"}});
    ASSERT_TRUE(std::holds_alternative<tools::Completed>(written)) << describe(written);
    EXPECT_EQ(tavolen::testing::read_file(project / "draft.md"), "draft");
  }
  EXPECT_EQ(outside_alpha(), before);
}

}  // namespace
}  // namespace tavolen::core::sub_agents
