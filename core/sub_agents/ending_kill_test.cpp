// A kill during a batch of endings: a child process settles sub-agents that
// end together and is killed (SIGKILL) where its probe stops the batch; every
// helper the child had let anyone see done must then have its ending on disk.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/agents/roster_store.h"
#include "core/service/build_service.h"
#include "core/sub_agents/agent_tools.h"
#include "core/sub_agents/sub_agents.h"
#include "core/testing/run_to_end.h"
#include "core/testing/service_boot.h"
#include "core/turn_machinery/turn_machinery.h"
#include "protocol/id_literals.h"
#include "runtime/runtime.h"
#include "testing/fake_provider_server.h"
#include "testing/temp_dir.h"

// POSIX leaves the declaration of `environ` to the program. run_child_until_killed copies it so
// that the child starts with the same settings as its parent.
extern char** environ;

namespace tavolen::core::sub_agents {
namespace {

using nlohmann::json;
using protocol::AgentId;
using protocol::AgentStatus;
using TurnResult = std::expected<turn_runner::TurnOutcome, Error>;

constexpr int kHelpers = 8;
constexpr const char* kPointVariable = "TAVOLEN_ENDING_KILL_POINT";
constexpr const char* kRootVariable = "TAVOLEN_ENDING_KILL_ROOT";
// Must match the suite and name of the child's TEST exactly: with a filter that selects nothing,
// the child would exit without saying "stopped" and every case would fail.
constexpr std::string_view kChildTest = "EndingKillChild.SettlesUntilItsProbeStops";

// Writes a line to standard output at once (the parent reads it from a pipe).
void say(const std::string& line) {
  // The text and its newline go out in one write, past stdio's buffer, which a SIGKILL would
  // discard along with any line still in it.
  const std::string text = line + "\n";
  (void)!::write(STDOUT_FILENO, text.data(), text.size());
}

// The child: spawns helpers below a stand-in parent, lets them end together
// and, when the batch reaches the point asked for, says every helper anyone
// could see done by then (the reports in the parent's mailbox, the registry's
// statuses, the published status events), says "stopped" and waits to be
// killed.
TEST(EndingKillChild, SettlesUntilItsProbeStops) {
  // Both variables are set by run_child_until_killed, so in an ordinary run of the whole test
  // binary this test skips itself instead of blocking forever in its probe.
  const char* point_text = std::getenv(kPointVariable);
  const char* root_text = std::getenv(kRootVariable);
  if (!point_text || !root_text) GTEST_SKIP() << "run by AKillDuringABatchOfEndings only";
  // The point travels as the enumerator's number: kReported, for example, arrives as "2".
  const auto stop_at = static_cast<SettlePoint>(std::atoi(point_text));
  const std::filesystem::path root(root_text);

  tavolen::testing::FakeProviderServer server;
  runtime::Runtime runtime(2);
  auto booted = tavolen::testing::boot_service_against(
      runtime.executor(), server, root, [&](service::BootSettings& settings) {
        // The parent test opens its RosterStore on this same data/acp directory, so the two paths
        // have to change together.
        settings.agent_mailbox_root = root / "data" / "acp";
      });
  ASSERT_TRUE(booted) << booted.error().to_string();
  const auto core = booted->core;
  const auto service = booted->service;
  ASSERT_TRUE(core->components.config->set("orchestration.maxConcurrency", kHelpers));
  // Each helper's turn waits on this token, so none can end while others are still being spawned;
  // one cancel below then lets them all end together.
  runtime::CancellationToken release;
  core->sub_agents->set_turn(
      [release](const std::shared_ptr<turn_machinery::TurnMachinery>&, const protocol::ThreadId&,
                const AgentId&, runtime::CancellationToken, std::optional<std::string> text,
                std::vector<turns::agent_op::AgentMessage>) -> runtime::Awaitable<TurnResult> {
        auto released = release.cancelled();
        co_await std::move(released);
        // A helper given "part 3" ends with "did part 3"; the parent test looks for that prefix in
        // the result it reads back from disk.
        co_return turn_runner::TurnOutcome{"did " + text.value_or(""), std::nullopt, false, false};
      });
  core->sub_agents->set_await_timeout(std::chrono::hours(1));
  const auto& registry = core->components.agents;
  registry->with([&](agents::AgentRegistry& r) {
    agents::RosterRow row;
    row.id = AgentId("agent:parent");
    row.parent_id.emplace(protocol::kSupervisorAgentId);
    row.label = "parent";
    row.thread_id = protocol::ThreadId("thread-of-parent");
    r.register_agent(std::move(row));
  });
  auto [sender, parent] = runtime::channel<turns::AgentOp>(runtime.executor(), 4096);
  service->turns()->add_mailbox(AgentId("agent:parent"), std::move(sender));
  // Subscribed before the first spawn, so that no status event of a helper can be missed.
  auto events = registry->subscribe();

  std::vector<AgentId> helpers;
  // Set before any helper exists. The probe reads `helpers` by reference from whichever thread
  // settles the batch, which works because the list is complete before the release and not changed
  // after it.
  core->sub_agents->endings().set_probe([&](SettlePoint point, const std::vector<AgentId>&) {
    if (point != stop_at) return;
    while (auto op = parent.try_recv()) {
      if (auto* report = std::get_if<turns::agent_op::AgentMessage>(&*op)) {
        say("done " + report->from);
      }
    }
    registry->with([&](const agents::AgentRegistry& r) {
      for (const auto& id : helpers) {
        // Whatever status is not running counts as done, a failure too, so the parent test can
        // catch a helper that ended in the wrong way.
        const auto row = r.get(id);
        if (row && row->status != AgentStatus::kRunning) say("done " + id.str());
      }
    });
    while (auto event = events.try_recv()) {
      const auto wire = protocol::to_json(*event);
      // A status event counts whatever status it carries, so the cases that expect nobody seen
      // done also require that none was published by then.
      if (wire["kind"] == "statusChanged") say("done " + wire["agentId"].get<std::string>());
    }
    say("stopped");
    // pause returns after a handled signal, hence the loop. Blocking here keeps the settling task
    // inside the probe, so this batch gets no further before the kill.
    for (;;) ::pause();
  });

  const auto deps = core->sub_agent_work();
  for (int i = 0; i < kHelpers; ++i) {
    auto spawned = tavolen::testing::run_to_end(
        runtime,
        spawn_agent_tool(deps, AgentId("agent:parent"), {{"task", "part " + std::to_string(i)}},
                         runtime::CancellationToken()));
    ASSERT_TRUE(spawned && (*spawned)["status"] == "running");
    helpers.emplace_back((*spawned)["agent_id"].get<std::string>());
  }
  json ids = json::array();
  for (const auto& id : helpers) ids.push_back(id.str());
  // Comes after all ids are collected; released earlier, a helper could reach the probe while
  // `helpers` is still being filled.
  release.cancel();
  (void)tavolen::testing::run_to_end(
      runtime, await_agents_tool(deps, AgentId("agent:parent"), {{"agent_ids", ids}},
                                 runtime::CancellationToken()));
  // Reached only if the probe never stopped the batch. The parent does not look for this line: it
  // sees the pipe close with `stopped` still false and fails the case.
  say("finished without stopping");
}

// What the child said before it was killed.
struct ChildReport {
  // A set, because one helper can be named up to three times: by its report, its registry row and
  // its event.
  std::set<std::string> done;
  bool stopped = false;
};

// Runs the child test in a process of its own, stopping at `point`, and
// kills it once it says it stopped.
ChildReport run_child_until_killed(SettlePoint point, const std::filesystem::path& root) {
  int pipe_ends[2];
  // Close-on-exec keeps both original ends out of the child, which holds only the copy made as its
  // standard output. Once the parent has closed its own write end too, the child's exit shows up
  // as end of file instead of a read that never returns.
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return {};
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text(*entry);
    // The child runs its one test whole, whatever shard the parent is.
    if (text.starts_with("GTEST_SHARD_INDEX=") || text.starts_with("GTEST_TOTAL_SHARDS=")) continue;
    environment.emplace_back(text);
  }
  environment.push_back(std::string(kPointVariable) + "=" +
                        std::to_string(static_cast<int>(point)));
  environment.push_back(std::string(kRootVariable) + "=" + root.string());
  // Taken only once `environment` is complete: a later push_back could reallocate it and leave
  // these pointers dangling.
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=" + std::string(kChildTest);
  char* argv[] = {program.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  ChildReport report;
  // posix_spawn returns its error instead of setting errno. Returning here also keeps `child` from
  // reaching kill unset, where -1 would signal every process this one may signal.
  if (spawned != 0) {
    ::close(pipe_ends[0]);
    return report;
  }
  // A read can end in the middle of a line or bring several. From "done agent:a\nsto" the loop
  // takes the first line and leaves "sto" for the next read to complete.
  std::string pending;
  char buffer[4096];
  while (!report.stopped) {
    const ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (got <= 0) break;  // the child ended without stopping
    pending.append(buffer, static_cast<std::size_t>(got));
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      // "done " is five characters, so the rest of the line is the id. Google Test's own output
      // comes through the same pipe and matches neither check.
      if (line.starts_with("done ")) report.done.insert(line.substr(5));
      if (line == "stopped") report.stopped = true;
    }
  }
  ::kill(child, SIGKILL);
  // The status is not examined, but the wait matters: it reaps the child and ensures that it is
  // gone before its database is opened.
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(pipe_ends[0]);
  return report;
}

TEST(EndingKillTest, AKillDuringABatchOfEndingsLeavesEveryHelperSeenDoneOnDisk) {
  struct Case {
    SettlePoint point;
    const char* name;
    bool some_seen_done;  // whether anyone has seen a helper done by then
  };
  // The first two stops come before anything is reported or made final, so `done` must be empty
  // there and the disk checks below have nothing to go through; the last two exercise them.
  for (const Case& c : {Case{SettlePoint::kResultsOnDisk, "results on disk", false},
                        Case{SettlePoint::kRosterCommitted, "roster committed", false},
                        Case{SettlePoint::kReported, "reported", true},
                        Case{SettlePoint::kMadeFinal, "made final", true}}) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case, so that files left by one child cannot satisfy the checks
    // on the next.
    tavolen::testing::TempDir temp;
    const auto report = run_child_until_killed(c.point, temp.path());
    ASSERT_TRUE(report.stopped) << "the child ended before its probe stopped it";
    EXPECT_EQ(!report.done.empty(), c.some_seen_done);

    const auto data = temp.path() / "data";
    auto db = storage::Db::open(data / service::kDatabaseFileName);
    ASSERT_TRUE(db) << db.error().to_string();
    const agents::RosterStore store(data / "acp", *db);
    std::map<std::string, agents::RosterRow> rows;
    for (auto& row : store.load_all()) rows.emplace(row.id.str(), std::move(row));
    // Only helpers seen done are checked. Others may be missing or unfinished on disk, since
    // nobody was told that they had ended.
    for (const auto& id : report.done) {
      ASSERT_TRUE(rows.contains(id)) << id;
      const auto& row = rows.at(id);
      EXPECT_EQ(row.status, AgentStatus::kCompleted) << id;
      const auto result = store.read_result(row.thread_id);
      EXPECT_TRUE(result && result->starts_with("did part ")) << id;
    }
  }
}

}  // namespace
}  // namespace tavolen::core::sub_agents
