// The file scope of a sub-agent, through the service's tool pipeline: a sub-agent
// spawned with "active_root_only" works only in its parent's working
// directory, one from an approved hand-off only under the root its task was
// parked under; its writes, patches and shell commands elsewhere do not land
// while its parent's do; a hand-off whose root is out of reach is refused;
// and the scope goes when the sub-agent ends, however it ends.

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/sub_agents/agent_tools.h"
#include "core/sub_agents/sub_agents.h"
#include "core/testing/run_to_end.h"
#include "core/testing/service_boot.h"
#include "core/turn_machinery/turn_machinery.h"
#include "runtime/runtime.h"
#include "runtime/task.h"
#include "testing/fake_provider_server.h"
#include "testing/temp_dir.h"

namespace tavolen::core::service {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using protocol::AgentId;
using workspace::WorkspaceState;

// A sub-agent's turn held until the test lets it end, with the end it is told.
struct HeldTurns {
  // Guards the error, which a test writes while turns may read it on the runtime; the sender is
  // set once in SetUp, before a turn runs.
  std::mutex mutex;
  std::optional<std::string> error;  // the turn's error when it ends; none: it completes
  runtime::Sender<runtime::CancellationToken> started;  // each turn's release latch
};

// Stands in for a model turn: hands the test a latch, then waits until either that latch or the
// sub-agent's own token is cancelled. The shared handle is a parameter, so the coroutine keeps the
// state alive while suspended.
runtime::Awaitable<std::expected<turn_runner::TurnOutcome, Error>> held_turn(
    std::shared_ptr<HeldTurns> turns, runtime::CancellationToken token) {
  using namespace boost::asio::experimental::awaitable_operators;
  runtime::CancellationToken release;
  // Copies of a token share one cancellation, so the test's cancel on the sent copy wakes the wait
  // on this one.
  runtime::CancellationToken handed = release;  // a send takes what it sends
  (void)turns->started.try_send(handed);
  auto released = release.cancelled();
  auto stopped = token.cancelled();
  // The operator finishes with whichever wait ends first and cancels the other.
  auto first = std::move(released) || std::move(stopped);
  co_await std::move(first);
  // Asks the token, not which wait won, so a turn both released and stopped ends as stopped.
  if (token.is_cancelled()) co_return turn_runner::TurnOutcome{"", std::nullopt, true, false};
  // The error is read at the end of the turn, so a value set before the release still counts.
  std::lock_guard lock(turns->mutex);
  co_return turn_runner::TurnOutcome{"done", turns->error, false, false};
}

// Boots the core against a fake provider and swaps the sub-agents' turn for held_turn. A sub-agent
// therefore stays running, with its scope in force, until the test cancels its latch or the
// sub-agent itself.
class SubAgentScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto booted =
        tavolen::testing::boot_service_against(runtime_.executor(), server_, temp_.path());
    ASSERT_TRUE(booted) << booted.error().to_string();
    core_ = booted->core;
    service_ = booted->service;
    // held_turn ignores a failed send, and a lost latch would leave spawn_running waiting. No test
    // here starts more than three turns, well within 64.
    auto [sender, receiver] = runtime::channel<runtime::CancellationToken>(runtime_.executor(), 64);
    turns_->started = std::move(sender);
    started_ = std::move(receiver);
    auto turns = turns_;
    core_->sub_agents->set_turn(
        [turns](const std::shared_ptr<turn_machinery::TurnMachinery>&, const protocol::ThreadId&,
                const AgentId&, runtime::CancellationToken token, const std::optional<std::string>&,
                const std::vector<turns::agent_op::AgentMessage>&) {
          return held_turn(turns, std::move(token));
        });
    // Keeps await_ending waiting for the real ending instead of timing out on a slow run.
    core_->sub_agents->set_await_timeout(std::chrono::hours(1));
    // The parent reaches two folders and works in the first.
    fs::create_directories(here_);
    fs::create_directories(there_);
    // The first argument is the active root, the one "active_root_only" narrows to; the list holds
    // all reachable roots.
    workspaces().global()->replace(WorkspaceState::with_roots(here_, {here_, there_}));
    // The parent is registered by hand and given no scope, so it works with the global workspace
    // and its two roots.
    deps().agents->with([&](agents::AgentRegistry& r) {
      agents::RosterRow row;
      row.id = AgentId(kParent);
      row.parent_id = AgentId::supervisor();
      row.label = "parent";
      row.thread_id = protocol::ThreadId("thread-of-parent");
      r.register_agent(std::move(row));
    });
  }

  template <class T>
  T run(runtime::Awaitable<T> work) {
    return tavolen::testing::run_to_end(runtime_, std::move(work));
  }

  workspace::WorkspaceRegistry& workspaces() { return *sub_agents::agent_workspaces(*service_); }

  // Only an error fails the test here; a refusal comes back as an ordinary answer with the status
  // "blocked".
  json spawn(json args, runtime::CancellationToken token = runtime::CancellationToken()) {
    auto spawned = run(
        sub_agents::spawn_agent_tool(deps(), AgentId(kParent), std::move(args), std::move(token)));
    EXPECT_TRUE(spawned) << (spawned ? "" : spawned.error().to_string());
    return spawned ? *spawned : json();
  }

  // Spawns a sub-agent and waits for its first turn; its id and that turn's
  // release latch.
  std::pair<std::string, runtime::CancellationToken> spawn_running(json args) {
    const json spawned = spawn(std::move(args));
    const std::string child = spawned.value("agent_id", "");
    EXPECT_FALSE(child.empty()) << spawned.dump();
    // The receiver is passed as a parameter, not captured: this lambda is a temporary that dies
    // before the coroutine is run, and its captures would die with it, while parameters live in
    // the coroutine's frame.
    auto receiving = [](runtime::Receiver<runtime::CancellationToken>* started)
        -> runtime::Awaitable<runtime::CancellationToken> {
      auto next = started->recv();
      auto release = co_await std::move(next);
      co_return std::move(*release);
    }(&started_);
    return {child, run(std::move(receiving))};
  }

  // Cancel the latch or the sub-agent before calling this, or the held turn never ends. One id is
  // asked for, so its result is the first.
  json await_ending(const std::string& child) {
    auto awaited = run(sub_agents::await_agents_tool(deps(), AgentId(kParent),
                                                     {{"agent_ids", json::array({child})}},
                                                     runtime::CancellationToken()));
    EXPECT_TRUE(awaited) << (awaited ? "" : awaited.error().to_string());
    return awaited ? (*awaited)["results"][0] : json();
  }

  // The pipeline learns who is calling only from the agent id, so the same call may land for the
  // parent and fail for the sub-agent.
  tools::DispatchOutcome call(const std::string& tool, json args, const std::string& agent) {
    return run(service_->tool_pipeline()->dispatch_call(tool, std::move(args), AgentId(agent),
                                                        runtime::CancellationToken(), 0));
  }

  // Calls `tool` as `agent` to make `file`; whether the file was made.
  bool makes(const std::string& tool, const fs::path& file, const std::string& agent) {
    json args;
    if (tool == "fs_write") {
      args = {{"path", file.string()}, {"content", "x\n"}};
    } else if (tool == "apply_patch") {
      args = {
          {"patch", "*** Begin Patch\n*** Add File: " + file.string() + "\n+x\n*** End Patch\n"}};
    } else {
      // The path is part of the script text and the shell's own redirect makes the file, so the
      // tool gets no separate path argument. The quotes keep a path with spaces whole.
      args = {{"command", json::array({"sh", "-c", "echo x > '" + file.string() + "'"})}};
    }
    const auto outcome = call(tool, std::move(args), agent);
    // The disk decides, not the outcome: a blocked call may be reported in more than one way, but
    // a file that was made must come with a completed call. The file must not exist beforehand, or
    // it would count as made.
    const bool made = fs::exists(file);
    if (made) {
      EXPECT_TRUE(std::holds_alternative<tools::Completed>(outcome)) << tool << " " << file;
    }
    return made;
  }

  static constexpr const char* kParent = "agent:parent";

  tavolen::testing::TempDir temp_;
  tavolen::testing::FakeProviderServer server_;
  // Declared before the core, the turn machinery and the receiver, so it is destroyed after them.
  runtime::Runtime runtime_{2};
  // The sub-agents of the booted core, with its turn machinery.
  sub_agents::SubAgentDeps deps() const { return core_->sub_agent_work(); }

  std::shared_ptr<service::Core> core_;
  std::shared_ptr<turn_machinery::TurnMachinery> service_;
  std::shared_ptr<HeldTurns> turns_ = std::make_shared<HeldTurns>();
  runtime::Receiver<runtime::CancellationToken> started_;
  // Both paths are built from temp_, so they must stay declared below it; SetUp creates the
  // folders.
  const fs::path here_ = temp_.path() / "here";
  const fs::path there_ = temp_.path() / "there";
};

TEST_F(SubAgentScopeTest, ASubAgentWorksOnlyUnderItsRootWhileItsParentReachesBoth) {
  struct Way {
    std::string name;
    json args;
    fs::path root;
    fs::path elsewhere;
  };
  // The capitals must narrow just as the lower-case spelling does in the last test. The second way
  // swaps the two folders, so its root is not the active one and can only come from the parked
  // path.
  const std::vector<Way> ways{
      {"active_root_only", {{"task", "t"}, {"scope", "ACTIVE_ROOT_ONLY"}}, here_, there_},
      // An approved hand-off asks for the narrowing too; the parked root wins.
      {"approved card",
       {{"task", "t"}, {"scope", "active_root_only"}, {"_tavolen_scope_root", there_.string()}},
       there_,
       here_}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    auto [child, release] = spawn_running(way.args);
    const auto scope = workspaces().resolve_for(AgentId(child));
    EXPECT_EQ(scope.roots, std::vector<fs::path>{way.root});
    for (const std::string tool : {"fs_write", "apply_patch", "shell_run"}) {
      // The index is the distance from the start of the vector, which works only while the loop
      // variable is a reference. The second way's first file is "fs_write-1-child-inside".
      const std::string stem = tool + "-" + std::to_string(&way - ways.data());
      EXPECT_TRUE(makes(tool, way.root / (stem + "-child-inside"), child)) << tool;
      EXPECT_FALSE(makes(tool, way.elsewhere / (stem + "-child-outside"), child)) << tool;
      // The parent writes to the very folder that was closed to the sub-agent, which shows that
      // the scope stopped the write and not the folder.
      EXPECT_TRUE(makes(tool, way.elsewhere / (stem + "-parent"), kParent)) << tool;
    }
    // Released only after the checks, because the scope goes with the sub-agent.
    release.cancel();
    EXPECT_EQ(await_ending(child)["status"], "done");
  }
}

TEST_F(SubAgentScopeTest, AHandOffParkedOutOfReachIsRefused) {
  // Takes the second folder out of reach though it still exists on disk; "gone" was never created.
  // Both must get the same refusal.
  workspaces().global()->replace(WorkspaceState::with_roots(here_, {here_}));
  for (const fs::path& root : {there_, temp_.path() / "gone"}) {
    const json answer = spawn({{"task", "t"}, {"_tavolen_scope_root", root.string()}});
    EXPECT_EQ(answer,
              (json{{"status", "blocked"},
                    {"reason", "the hand-off was parked under " + root.string() +
                                   " but the current workspace can no longer reach that root, so "
                                   "the agent could never read its own task file. Ask me to hand "
                                   "this off again once you're back in that project."}}));
  }
  // Nothing was started.
  EXPECT_FALSE(started_.try_recv());
}

TEST_F(SubAgentScopeTest, TheScopeGoesHoweverTheSubAgentEnds) {
  // What an agent without a scope resolves to, kept for comparison after each ending.
  const WorkspaceState global = workspaces().global()->read();
  struct Ending {
    std::string name;
    std::string status;
  };
  for (const Ending& ending :
       std::vector<Ending>{{"completion", "done"}, {"failure", "failed"}, {"cancel", "canceled"}}) {
    SCOPED_TRACE(ending.name);
    {
      std::lock_guard lock(turns_->mutex);
      // Set anew on each pass, since the same state serves the whole loop and "broke" would
      // otherwise outlive the failure case.
      turns_->error = ending.name == "failure" ? std::optional<std::string>("broke") : std::nullopt;
    }
    auto [child, release] = spawn_running({{"task", "t"}, {"scope", "active_root_only"}});
    // Without this check the last comparison would also pass for a sub-agent that never had a
    // scope.
    ASSERT_NE(workspaces().resolve_for(AgentId(child)), global);
    if (ending.name == "cancel") {
      // The latch is left alone, so the turn can end only through its token.
      run(sub_agents::cancel_agent_tree(deps(), AgentId(child), true));
    } else {
      release.cancel();
    }
    // Waits for the ending first; by the time it is reported, the scope must already be gone.
    EXPECT_EQ(await_ending(child)["status"], ending.status);
    EXPECT_EQ(workspaces().resolve_for(AgentId(child)), global);
  }
}

}  // namespace
}  // namespace tavolen::core::service
