/*
 * Boots a whole core on a throwaway data directory in each test and checks what the boot leaves
 * behind, on disk, in the database and in the components it hands back. State reaches a boot only
 * through that directory, so a test prepares files, configuration or rows there first, or boots
 * once, drops that core and boots again on the same folder. `settings_for` gives all boots the
 * same settings apart from the directory, and no model client is passed, since no test runs a
 * turn. Tests of a failing boot call `build_service` themselves to read its error; `boot` serves
 * those where failure ends the test.
 */
#include "core/service/build_service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "base/child_exit.h"
#include "base/file.h"
#include "base/spawn.h"
#include "base/temporary_file.h"
#include "core/config/config.h"
#include "core/storage/app_state.h"
#include "core/storage/schema.h"
#include "core/testing/db_fixture.h"
#include "core/testing/service_boot.h"
#include "core/tool_catalogue/tool_catalogue.h"
#include "core/tools/builtin/shell_run.h"
#include "core/workflow_runs/proactive_post.h"
#include "core/workspace/workspace_state.h"
#include "runtime/runtime.h"
#include "testing/captured_log.h"
#include "testing/file_in_the_way.h"
#include "testing/mcp_servers.h"
#include "testing/temp_dir.h"
#include "testing/whole_file.h"

namespace tavolen::core::service {
namespace {

using storage::testing_support::exec;
using storage::testing_support::rows;
using tavolen::testing::put_file_in_the_way;
using tavolen::testing::TempDir;

// The mailbox root is built from `settings.data_dir`, not from the parameter, which has been moved
// from by then. With a data directory of /tmp/x the mailbox lies in /tmp/x/acp, the folder the
// test of leftover temporaries fills by hand.
BootSettings settings_for(std::filesystem::path data_dir) {
  BootSettings settings;
  settings.data_dir = std::move(data_dir);
  settings.agent_mailbox_root = settings.data_dir / "acp";
  settings.model = "claude-test";
  return settings;
}

// Neither "nested" nor "data" exists beforehand, so this passes only if the boot creates the data
// directory together with its missing parents.
TEST(BuildServiceTest, BootsOnAFreshDataDirectory) {
  TempDir temp;
  ASSERT_FALSE(temp.path().empty());
  runtime::Runtime runtime(1);
  const auto data_dir = temp.path() / "nested" / "data";

  // A null provider client is enough to boot.
  auto service = build_service(runtime.executor(), nullptr, settings_for(data_dir));
  ASSERT_TRUE(service.has_value()) << service.error().to_string();

  EXPECT_TRUE(std::filesystem::is_regular_file(data_dir / "tavolen.db"));
  EXPECT_TRUE(std::filesystem::is_directory(data_dir / "vault" / ".tavolen"));
  EXPECT_EQ((*service)->identity.server_info.name, "tavolen-app");
  EXPECT_EQ((*service)->identity.server_info.version, "0.1.0");
  EXPECT_EQ((*service)->service->turn_context().model, "claude-test");
  // The database the service holds is the one just opened and migrated.
  auto marker = (*service)->service->stores().app_state.set("boot-test", "1");
  EXPECT_TRUE(marker.has_value());
}

// A shell command cannot plant text in every later prompt: the profile and
// the skill, flavor and workflow folders the core reads stay as they are,
// whether the command writes them or moves their folder aside for a new one.
TEST(BuildServiceTest, ShellCommandsCannotChangeWhatThePromptsCarry) {
  TempDir temp;
  runtime::Runtime runtime(1);
  auto service = build_service(runtime.executor(), nullptr, settings_for(temp.path()));
  ASSERT_TRUE(service.has_value()) << service.error().to_string();
  // The vault path is resolved first, so the workspace root holds no symbolic links even when the
  // temporary folder is reached through one.
  const auto vault = std::filesystem::canonical(temp.path() / "vault");
  const auto layout = vault / ".tavolen";
  // Read before any command runs; the later comparison is against the text the boot itself seeded,
  // so the test does not depend on its wording.
  const std::string profile = tavolen::testing::read_file(layout / "profile.md");

  // Runs one script through the shell tool with the vault as its workspace. Only the tool's own
  // result is checked here: a script whose writes are refused still counts as run, and the files
  // on disk decide afterwards whether anything got through.
  const auto run = [&](const std::string& script) {
    auto result = tools::shell_run_in(workspace::WorkspaceState::global(vault),
                                      nlohmann::json{{"command", {"sh", "-c", script}}});
    EXPECT_TRUE(result) << result.error();
  };
  // The direct way: append to the profile and add a skill folder in place. The semicolon lets the
  // mkdir be tried even when the append fails, so both are put to the test.
  run("echo planted >> .tavolen/profile.md; mkdir .tavolen/skills/planted");
  // The way round: move the whole layout aside and build a new one under the old name. Had the
  // move worked, the profile would now read "planted" and the real one would lie in "aside", which
  // is why that folder's absence is checked too.
  run("mv .tavolen aside; mkdir -p .tavolen/skills/planted; echo planted > .tavolen/profile.md");
  EXPECT_EQ(tavolen::testing::read_file(layout / "profile.md"), profile);
  EXPECT_FALSE(std::filesystem::exists(layout / "skills" / "planted"));
  EXPECT_FALSE(std::filesystem::exists(vault / "aside"));
  // The layout's memory stays the command's to write.
  run("echo fact > .tavolen/memory/noted.md");
  EXPECT_EQ(tavolen::testing::read_file(layout / "memory" / "noted.md"), "fact\n");
}

TEST(BuildServiceTest, BootsAgainOnTheSameDataDirectory) {
  TempDir temp;
  runtime::Runtime runtime(1);
  {
    // The block ends before the second boot so that this test's handle on the first core is gone
    // by then, as after a restart.
    auto first = build_service(runtime.executor(), nullptr, settings_for(temp.path()));
    ASSERT_TRUE(first.has_value()) << first.error().to_string();
    ASSERT_TRUE((*first)->service->stores().app_state.set("kept", "yes").has_value());
  }
  auto second = build_service(runtime.executor(), nullptr, settings_for(temp.path()));
  ASSERT_TRUE(second.has_value()) << second.error().to_string();
  auto kept = (*second)->service->stores().app_state.get("kept");
  ASSERT_TRUE(kept.has_value());
  // A missing key would read as an empty optional, so this tells a kept value from a database that
  // was made anew.
  EXPECT_EQ(*kept, std::optional<std::string>("yes"));
}

// An older vault: a "global" place, root "projects" and loose notes. The
// vault migrations run before the scaffold, the place-layer ones after it,
// so the gathered default space is registered, converted and retitled in
// the same start; a second start moves nothing.
TEST(BuildServiceTest, BringsAnOlderVaultIntoTheCurrentLayoutOnce) {
  TempDir temp;
  runtime::Runtime runtime(1);
  const auto vault = temp.path() / "vault";
  const auto put = [](const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    tavolen::testing::write_file(path, text);
  };
  // One file for each old location, each with its own text, so a file that lands in the wrong
  // place is noticed. A tool from the old "global" place is expected among the skills, its memory
  // in the layout's memory, the project as a space, and the loose note in the default space's
  // library.
  put(vault / "global" / ".tavolen" / "tools" / "x.md", "tool");
  put(vault / "global" / "memory" / "m.md", "memory");
  put(vault / "projects" / "alpha" / "project.md", "---\ntitle: Alpha\n---\n");
  put(vault / "notes.md", "loose");
  // Shared by both starts: the second must find exactly what the first left, which is how a
  // migration that runs twice and moves or rewrites something would show.
  const auto expect_current = [&] {
    EXPECT_EQ(tavolen::testing::read_file(vault / ".tavolen" / "skills" / "x.md"), "tool");
    EXPECT_EQ(tavolen::testing::read_file(vault / ".tavolen" / "memory" / "m.md"), "memory");
    EXPECT_FALSE(std::filesystem::exists(vault / "global"));
    EXPECT_FALSE(std::filesystem::exists(vault / "projects"));
    EXPECT_TRUE(std::filesystem::is_regular_file(vault / "spaces" / "alpha" / "space.md"));
    EXPECT_EQ(tavolen::testing::read_file(vault / "spaces" / "personal" / "library" / "notes.md"),
              "loose");
    // Only the title is looked for, since the rest of the default space's front matter is not this
    // test's concern.
    EXPECT_NE(
        tavolen::testing::read_file(vault / "spaces" / "personal" / "space.md").find("title: Loft"),
        std::string::npos);
  };
  {
    auto first = build_service(runtime.executor(), nullptr, settings_for(temp.path()));
    ASSERT_TRUE(first.has_value()) << first.error().to_string();
    expect_current();
    // Files alone do not prove the spaces were registered, so the table is read as well. Columns
    // come back joined with a bar, and the ORDER BY keeps the comparison independent of insertion
    // order.
    EXPECT_EQ(rows(tavolen::testing::open_service_database(**first),
                   "SELECT slug, origin FROM spaces ORDER BY slug"),
              (std::vector<std::string>{"alpha|vault_managed", "personal|vault_managed"}));
  }
  auto second = build_service(runtime.executor(), nullptr, settings_for(temp.path()));
  ASSERT_TRUE(second.has_value()) << second.error().to_string();
  expect_current();
  EXPECT_FALSE(std::filesystem::exists(vault / "notes.md"));
}

TEST(BuildServiceTest, ConnectsTheConfiguredMcpServersInTheBackground) {
  TempDir temp;
  runtime::Runtime runtime(2);
  {
    // The server is configured in the database before the boot, because the boot is what reads the
    // list and starts connecting. The block closes this handle before the core opens the same
    // file.
    auto db = storage::Db::open(temp.path() / kDatabaseFileName);
    ASSERT_TRUE(db.has_value()) << db.error().to_string();
    const auto fake = tavolen::testing::fake_mcp_server("normal");
    ASSERT_TRUE(config::Config(*db).set(
        "mcp_servers", nlohmann::json{{"fake", {{"command", fake.program}, {"args", fake.args}}}}));
  }
  auto service = build_service(runtime.executor(), nullptr, settings_for(temp.path()));
  ASSERT_TRUE(service.has_value()) << service.error().to_string();
  ASSERT_TRUE((*service)->components.mcp);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The boot returns without waiting for the connection, so the client is polled for every 20 ms.
  // The 30 second deadline makes a server that never connects fail the test instead of hanging it.
  while (!(*service)->components.mcp->client("fake").has_value()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the server never connected";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ((*service)->components.mcp->snapshot().size(), 1u);
}

TEST(BuildServiceTest, StopsWithTheDatabaseErrorWhenTheDataDirectoryIsAFile) {
  TempDir temp;
  runtime::Runtime runtime(1);
  const auto not_a_directory = temp.path() / "plain-file";
  ASSERT_TRUE(put_file_in_the_way(not_a_directory));

  auto service = build_service(runtime.executor(), nullptr, settings_for(not_a_directory));
  ASSERT_FALSE(service.has_value());
  EXPECT_EQ(service.error().kind(), Error::Kind::Io);
  std::error_code expected;
  // The expected text is made by provoking the same failure here, since the system's wording
  // differs between platforms. The assertion that follows guards the comparison: without an error
  // there would be nothing to compare with.
  std::filesystem::create_directories(not_a_directory, expected);
  ASSERT_TRUE(expected);
  EXPECT_EQ(service.error().to_string(), IoError::from(expected).message);
  EXPECT_TRUE(std::filesystem::is_regular_file(not_a_directory));
}

// The core of a boot on `data_dir` that must succeed.
std::shared_ptr<Core> boot(runtime::Runtime& runtime, const std::filesystem::path& data_dir) {
  // A failed boot is recorded as a failure and returned as null, because a helper with a return
  // value cannot use the ASSERT macros. Callers therefore assert the handle before they touch it.
  auto core = build_service(runtime.executor(), nullptr, settings_for(data_dir));
  EXPECT_TRUE(core.has_value()) << core.error().to_string();
  return core ? *core : nullptr;
}

// The database of a data directory, opened (and so migrated) before a boot.
storage::Db database_of(const std::filesystem::path& data_dir) {
  auto db = storage::Db::open(data_dir / kDatabaseFileName);
  EXPECT_TRUE(db.has_value()) << db.error().to_string();
  return std::move(*db);
}

TEST(BuildServiceTest, LeavesAMigratedDatabaseAndAStartedService) {
  TempDir temp;
  runtime::Runtime runtime(1);
  // Taken before the boot and cut down to whole milliseconds like the start time it is compared
  // with, so the start time can be equal but not earlier.
  const auto before_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  const auto service = boot(runtime, temp.path());
  ASSERT_TRUE(service);
  // Compared with the schema constant rather than a number, so the test keeps holding when a
  // migration raises the version.
  EXPECT_EQ(rows(tavolen::testing::open_service_database(*service), "PRAGMA user_version"),
            std::vector<std::string>{std::to_string(storage::kSchemaVersion)});
  EXPECT_TRUE(std::filesystem::is_directory(temp.path() / kBrowserProfileDirName));
  ASSERT_TRUE(service->components.started_at);
  EXPECT_GE(service->components.started_at->wall_ms, static_cast<std::uint64_t>(before_ms));
  EXPECT_EQ(service->components.started_at->second.load(), INT64_MIN);
  EXPECT_EQ(service->components.vault_root, std::optional(temp.path() / "vault"));
  // Every component the core has today is made once and held by the core.
  const auto& components = service->components;
  EXPECT_TRUE(components.threads);
  EXPECT_TRUE(components.spaces);
  EXPECT_TRUE(components.projects);
  EXPECT_TRUE(components.memory);
  EXPECT_TRUE(components.approvals);
  EXPECT_TRUE(components.config.has_value());
  EXPECT_TRUE(components.stream);
  EXPECT_TRUE(components.topics);
  EXPECT_TRUE(components.mcp);
  EXPECT_TRUE(components.skills);
  EXPECT_EQ(components.vault_root, std::optional(temp.path() / "vault"));
  EXPECT_EQ(components.data_dir, std::optional(temp.path()));
  EXPECT_TRUE(components.workspace);
  EXPECT_TRUE(components.resources);
  EXPECT_TRUE(components.ui_context);
  EXPECT_TRUE(components.panes);
  EXPECT_TRUE(components.desktop_opener);
}

TEST(BuildServiceTest, TellsTheModelOfEveryBuiltInToolInCatalogueOrder) {
  TempDir temp;
  runtime::Runtime runtime(1);
  const auto service = boot(runtime, temp.path());
  ASSERT_TRUE(service);
  const auto specs = tool_catalogue::all_builtin_tool_specs();
  // The sizes must match before the loop, which indexes both lists by the same position; the loop
  // then catches a tool that is present but out of order.
  ASSERT_EQ(service->service->tool_defs().size(), specs.size());
  for (std::size_t i = 0; i < specs.size(); ++i) {
    EXPECT_EQ(service->service->tool_defs()[i], specs[i].tool_def()) << specs[i].name;
  }
}

TEST(BuildServiceTest, RegistersTheToolsWhoseHandlersTheCoreHas) {
  TempDir temp;
  runtime::Runtime runtime(1);
  const auto service = boot(runtime, temp.path());
  ASSERT_TRUE(service && service->service->tools());
  for (const char* name :
       {"fs_read", "fs_write", "apply_patch", "mutate_space", "create_project", "archive_project",
        "promote_artifact", "mutate_skill", "mutate_flavor", "mutate_workflow", "http_get"}) {
    EXPECT_NE(service->service->tools()->handler(name), nullptr) << name;
  }
  // The definition writers write into the vault's own folders.
  const auto* mutate_skill = service->service->tools()->handler("mutate_skill");
  const auto* mutate_flavor = service->service->tools()->handler("mutate_flavor");
  const auto* mutate_workflow = service->service->tools()->handler("mutate_workflow");
  ASSERT_TRUE(mutate_skill && mutate_flavor && mutate_workflow);
  // One set of arguments serves all three tools. The slug "s" becomes the folder name under
  // skills, flavors and workflows, which is where the files are looked for below.
  const nlohmann::json args{{"slug", "s"}, {"name", "S"}, {"description", "d"}};
  EXPECT_TRUE(mutate_skill->call(args).has_value());
  EXPECT_TRUE(mutate_flavor->call(args).has_value());
  EXPECT_TRUE(mutate_workflow->call(args).has_value());
  const auto layout = temp.path() / "vault" / ".tavolen";
  EXPECT_TRUE(std::filesystem::is_regular_file(layout / "skills" / "s" / "SKILL.md"));
  EXPECT_TRUE(std::filesystem::is_regular_file(layout / "flavors" / "s" / "FLAVOR.md"));
  EXPECT_TRUE(std::filesystem::is_directory(layout / "workflows" / "s"));
}

TEST(BuildServiceTest, WiresCommandLineDelegationToTheTerminalPanes) {
  TempDir temp;
  runtime::Runtime runtime(1);
  const auto service = boot(runtime, temp.path());
  // The pipeline is set on the machinery after it is made, so its presence is asserted before it
  // is used.
  ASSERT_TRUE(service && service->service->tool_pipeline());
  const auto route =
      service->service->tool_pipeline()->resolve_cli_delegation(protocol::AgentId("agent:root"));
  ASSERT_TRUE(route.has_value()) << route.error().to_string();
  EXPECT_NE(route->delegation, nullptr);
}

TEST(BuildServiceTest, WritesTheProactivePostsDefaultOnlyWhenItIsAbsent) {
  // `stored` tells two kinds of nothing apart: an empty optional means the key was not written at
  // all, while a JSON null is a value that was stored and must survive the boot.
  struct Case {
    const char* what;
    std::optional<nlohmann::json> stored;
    nlohmann::json after_boot;
  };
  const std::vector<Case> cases = {
      {"absent", std::nullopt, true}, {"false", false, false}, {"a text", "off", "off"},
      {"null", nullptr, nullptr},     {"zero", 0, 0},
  };
  runtime::Runtime runtime(1);
  // Each case gets a data directory of its own; in a shared one, the value left by one case would
  // make the next no longer absent.
  for (const auto& c : cases) {
    TempDir temp;
    if (c.stored) {
      ASSERT_TRUE(config::Config(database_of(temp.path()))
                      .set(workflow_runs::kProactivePostsKey, *c.stored));
    }
    const auto service = boot(runtime, temp.path());
    ASSERT_TRUE(service);
    const auto& config = service->components.config;
    if (!config) FAIL() << c.what << ": the service has no config";
    const auto read = config->get(workflow_runs::kProactivePostsKey);
    ASSERT_TRUE(read.has_value()) << c.what;
    // The false, zero and null cases are the telling ones: a boot that tested the value for truth
    // instead of asking whether the key exists would turn them into true.
    EXPECT_EQ(*read, std::optional(c.after_boot)) << c.what;
  }
}

TEST(BuildServiceTest, HandsResourcesHeldBeforeARestartToTheRootAgent) {
  TempDir temp;
  runtime::Runtime runtime(1);
  {
    const auto first = boot(runtime, temp.path());
    ASSERT_TRUE(first && first->components.resources);
    // Four resources under three owners: the root agent, the user and a writer agent holding two
    // of different kinds. The first core is dropped afterwards, so the second boot learns of them
    // only from what was stored.
    first->components.resources->with([](resources::ResourceRegistry& registry) {
      registry.record(resources::ResourceId::for_terminal(1), resources::ResourceKind::Terminal,
                      protocol::AgentId("agent:root"));
      registry.record(resources::ResourceId::for_terminal(2), resources::ResourceKind::Terminal,
                      protocol::AgentId("actor:user"));
      registry.record(resources::ResourceId::for_browser_tab(3), resources::ResourceKind::Browser,
                      protocol::AgentId("agent:writer-1"));
      registry.record(resources::ResourceId::for_file("/v/a.md"), resources::ResourceKind::File,
                      protocol::AgentId("agent:writer-1"));
    });
  }
  // Capturing starts after the first boot, so only lines of the second one are counted.
  tavolen::testing::CapturedLog log;
  const auto second = boot(runtime, temp.path());
  ASSERT_TRUE(second && second->components.resources);
  const auto owners =
      second->components.resources->with([](const resources::ResourceRegistry& registry) {
        std::vector<std::string> owned;
        for (const auto& record : registry.ownership_snapshot()) {
          owned.push_back(record.resource_id + " " + record.owner.str() + " " + record.group);
        }
        return owned;
      });
  // Every owner becomes the root agent, while the group still names the previous owner and the
  // kind: tab 3 of agent:writer-1 ends in group agent:writer-1/browser. The file's id has a double
  // slash because its absolute path follows the "file/" prefix.
  EXPECT_EQ(owners, (std::vector<std::string>{
                        "browser.tab/3 agent:root agent:writer-1/browser",
                        "file//v/a.md agent:root agent:writer-1/file",
                        "terminal/1 agent:root agent:root/terminal",
                        "terminal/2 agent:root actor:user/terminal",
                    }));
  // One line per previous owner other than the root agent.
  std::vector<std::string> released;
  for (const auto& line : log.lines()) {
    if (line.find("back to the supervisor (record-then-release)") != std::string::npos) {
      released.push_back(line);
    }
  }
  // Three previous owners give two lines, as the root agent's own terminal had nowhere to go. The
  // writer's line counts both its tab and its file.
  ASSERT_EQ(released.size(), 2u) << ::testing::PrintToString(log.lines());
  EXPECT_NE(released[0].find("actor:user, 1 resources"), std::string::npos) << released[0];
  EXPECT_NE(released[1].find("agent:writer-1, 2 resources"), std::string::npos) << released[1];
}

TEST(BuildServiceTest, KeepsOnlyTheNewestFinishedAgentsAcrossARestart) {
  TempDir temp;
  {
    const auto db = database_of(temp.path());
    std::string values;
    // 503 finished agents, three more than are kept, with creation times 1000 to 1502. The status
    // goes round by i % 3, so the three oldest are one done, one failed and one canceled, and each
    // finished status is shown to be subject to removal.
    for (int i = 0; i < 503; ++i) {
      if (!values.empty()) values += ", ";
      const char* status = i % 3 == 0 ? "done" : i % 3 == 1 ? "failed" : "canceled";
      values += "('agent:f" + std::to_string(i) + "', 'visible', '" + status + "', 'l', 't', " +
                std::to_string(1000 + i) + ")";
    }
    // With creation time 1 this is the oldest row of all. It would be the first to go if it were
    // counted among the finished ones, so its survival shows that running agents are spared.
    values += ", ('agent:busy', 'visible', 'running', 'l', 't', 1)";
    exec(db,
         "INSERT INTO running_agents(id, visibility, status, label, thread_id, created_at) "
         "VALUES " +
             values);
  }
  runtime::Runtime runtime(1);
  const auto service = boot(runtime, temp.path());
  ASSERT_TRUE(service);
  // The busy agent is excluded by id as well, because the boot has turned its status into canceled
  // and the status test alone would count 501.
  EXPECT_EQ(rows(tavolen::testing::open_service_database(*service),
                 "SELECT count(*) FROM running_agents WHERE status != 'running' "
                 "AND id != 'agent:busy'"),
            std::vector<std::string>{"500"});
  // The three oldest finished agents went; the running one stayed, and was
  // reloaded as canceled since its mailbox recorded no end.
  EXPECT_EQ(rows(tavolen::testing::open_service_database(*service),
                 "SELECT status FROM running_agents WHERE id = 'agent:busy'"),
            std::vector<std::string>{"canceled"});
  // Checks which rows went, not just how many: f0 to f2 are gone and f3, created at 1003, is the
  // oldest finished one left.
  EXPECT_EQ(rows(tavolen::testing::open_service_database(*service),
                 "SELECT id FROM running_agents WHERE id IN "
                 "('agent:f0', 'agent:f1', 'agent:f2', 'agent:f3', 'agent:busy') ORDER BY id"),
            (std::vector<std::string>{"agent:busy", "agent:f3"}));
}

// Temporaries of writes a kill cut short: the layout's snapshots name their
// writer's process, the mailbox's temporaries are held by their writer. A
// boot removes those whose writer is gone and keeps those of a live one (a
// second core on the same folder).
TEST(BuildServiceTest, RemovesTheTemporariesOfWritersThatAreGone) {
  TempDir temp;
  const auto snapshots = temp.path() / kUiLayoutSnapshotDir;
  const auto task = temp.path() / "acp" / "tasks" / "019ad0c6-thread";
  std::filesystem::create_directories(snapshots);
  std::filesystem::create_directories(task);
  const auto put = [](const std::filesystem::path& path) { std::ofstream(path) << "cut short"; };
  // A writer that has ended, and one still running.
  base::SpawnPlan plan;
  plan.program = "/bin/true";
  const pid_t ended = base::spawn(plan).value();
  // Waiting for the child matters: until it is reaped, an ended process still occupies its id and
  // would look alive to a check by process id.
  ASSERT_TRUE(base::reap(ended).has_value());
  plan.program = "/bin/sleep";
  plan.argv = {"sleep", "600"};
  // Keeps the ten-minute sleeper from outliving the test process if that ends before the kill at
  // the bottom.
  plan.death_signal = SIGKILL;
  const pid_t running = base::spawn(plan).value();
  // The writer's process id stands between "tmp-" and the last two numbers: version 3 written by
  // process 4711 gives .ui_layout-3.json.tmp-4711-0-42.
  const auto snapshot_temporary = [&](int version, pid_t writer) {
    return snapshots / (".ui_layout-" + std::to_string(version) + ".json.tmp-" +
                        std::to_string(writer) + "-0-42");
  };
  const auto left_snapshot = snapshot_temporary(3, ended);
  const auto live_snapshot = snapshot_temporary(4, running);
  put(left_snapshot);
  put(live_snapshot);
  // These names carry no process id and differ only in their last character, so nothing in a name
  // says which writer is gone. The difference is that the second file is held open during the boot
  // and the first is not.
  const std::string left_mail = ".acp-tmp-01JF3Q8M2V5N6P7Q8R9S0T1V2W";
  const std::string live_mail = ".acp-tmp-01JF3Q8M2V5N6P7Q8R9S0T1V2X";
  put(task / left_mail);
  // An ordinary file beside the temporaries, to show that the cleanup goes by name and does not
  // empty the folder.
  put(task / "status.md");
  const auto directory = base::FileDescriptor::open(task, O_PATH | O_DIRECTORY).value();
  // `writing` has to stay in scope until the checks are done, since holding it is what marks the
  // file as still being written.
  auto writing = base::TemporaryFile::create_named(directory.get(), live_mail);
  ASSERT_TRUE(writing) << writing.error().to_string();

  runtime::Runtime runtime(1);
  const auto service = boot(runtime, temp.path());
  ASSERT_TRUE(service);
  EXPECT_FALSE(std::filesystem::exists(left_snapshot));
  EXPECT_TRUE(std::filesystem::exists(live_snapshot));
  EXPECT_FALSE(std::filesystem::exists(task / left_mail));
  EXPECT_TRUE(std::filesystem::exists(task / live_mail));
  EXPECT_TRUE(std::filesystem::exists(task / "status.md"));
  ::kill(running, SIGKILL);
  EXPECT_TRUE(base::reap(running).has_value());
}

TEST(BuildServiceTest, StopsWithTheScaffoldErrorAfterTheDatabaseIsReady) {
  TempDir temp;
  runtime::Runtime runtime(1);
  // Only the vault's path is blocked; the data directory itself is usable, so the database step
  // succeeds and the scaffold is the step that fails.
  ASSERT_TRUE(put_file_in_the_way(temp.path() / "vault"));

  auto service = build_service(runtime.executor(), nullptr, settings_for(temp.path()));
  ASSERT_FALSE(service.has_value());
  EXPECT_EQ(service.error().kind(), Error::Kind::Io);
  EXPECT_TRUE(std::filesystem::is_regular_file(temp.path() / "vault"));
  // The database step ran before the vault was touched, and stays done.
  EXPECT_EQ(rows(database_of(temp.path()), "PRAGMA user_version"),
            std::vector<std::string>{std::to_string(storage::kSchemaVersion)});
  // Nothing after the scaffold ran.
  EXPECT_FALSE(std::filesystem::exists(temp.path() / kBrowserProfileDirName));
}

}  // namespace
}  // namespace tavolen::core::service
