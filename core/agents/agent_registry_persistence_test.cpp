// The registry with its roster store attached: what it writes, what it
// evicts and how it comes back at start-up.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "core/agents/agent_registry.h"
#include "core/testing/db_fixture.h"
#include "protocol/id_literals.h"
#include "testing/captured_log.h"
#include "testing/temp_dir.h"

namespace tavolen::core::agents {
namespace {

using storage::testing_support::FreshDbTest;
using storage::testing_support::rows;
using namespace protocol::id_literals;
using Ids = std::vector<std::string>;

// The status the registry holds for `id`, if it holds the agent.
std::optional<AgentStatus> status_in(const AgentRegistry& registry, const protocol::AgentId& id) {
  // An id the registry does not hold gives an empty optional, so comparing the answer with a
  // status fails the expectation instead of reading a missing row.
  return registry.get(id).transform([](const RosterRow& row) { return row.status; });
}

// The thread id is derived from the agent id alone, so within one run a second call with the same
// id names the same mailbox directory. Tests rely on that when they rebuild a row to find its
// status file again.
RosterRow sub_agent(std::string_view id, std::optional<std::string_view> parent,
                    AgentStatus status = AgentStatus::kRunning, std::int64_t created_at = 1) {
  RosterRow r;
  r.id = protocol::AgentId(id);
  if (parent) r.parent_id.emplace(*parent);
  r.status = status;
  r.label = "helper";
  r.thread_id = protocol::ThreadId("th-" + std::to_string(std::hash<std::string>{}(r.id.str())));
  r.created_at = created_at;
  return r;
}

Ids registry_ids_of(const std::vector<RosterRow>& rows) {
  Ids ids;
  for (const auto& row : rows) ids.push_back(row.id.str());
  return ids;
}

// Each call to store() builds another RosterStore over the same directory and database. A test can
// therefore prepare rows before a registry exists, and afterwards read what that registry wrote
// through a store of its own.
class PersistentRegistryTest : public FreshDbTest {
 protected:
  RosterStore store() const { return RosterStore(temp_.path() / "acp", *db_); }
  AgentRegistry attached() const {
    // The built-in agents are already in the registry when the store is attached.
    auto registry = AgentRegistry::single_agent();
    registry.with_persistence(store());
    return registry;
  }
  // A file that cannot be opened reads as empty text, so a search for an expected line then fails
  // rather than throwing.
  std::string status_text(const RosterRow& row) const {
    std::ifstream in(temp_.path() / "acp" / "tasks" / row.thread_id.str() / "status.md");
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void write_state(const RosterRow& row, std::string_view state) const {
    const auto dir = temp_.path() / "acp" / "tasks" / row.thread_id.str();
    // The output stream does not create directories, so the task directory has to exist first. The
    // temporary stream closes at the end of its statement, which leaves the file complete for the
    // next reader.
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "status.md") << "---\nstate: " << state << "\n---\n";
  }
  // Sorted by id, so expected lists must be written in that order and not in the order of
  // registration.
  Ids stored_ids() const { return rows(*db_, "SELECT id FROM running_agents ORDER BY id"); }

  testing::TempDir temp_;
};

TEST_F(PersistentRegistryTest, BuiltInsAreNeverWritten) {
  (void)attached();
  EXPECT_TRUE(stored_ids().empty());
}

TEST_F(PersistentRegistryTest, RegistrationAndStatusChangesWriteTheRosterAndTheStatusFile) {
  auto registry = attached();
  auto child = sub_agent("agent:c", "agent:root");
  registry.register_agent(child);
  EXPECT_EQ(stored_ids(), Ids{"agent:c"});
  EXPECT_NE(status_text(child).find("state: working\nowner: agent:c\n"), std::string::npos);
  EXPECT_NE(status_text(child).find(" working: spawned\n"), std::string::npos);

  // A tool is set first so that the later check can tell that failing the agent cleared it.
  ASSERT_TRUE(registry.set_current_tool("agent:c"_agent, "fs_read"));
  ASSERT_TRUE(registry.set_status("agent:c"_agent, AgentStatus::kFailed));
  const auto failed = registry.get("agent:c"_agent);
  if (!failed) FAIL() << "agent:c is not registered";
  EXPECT_FALSE(failed->current_tool);
  // Index 0 is agent:c because the built-in agents are not stored and it is the only other one.
  EXPECT_EQ(store().load_all()[0].status, AgentStatus::kFailed);
  const std::string after_fail = status_text(child);
  EXPECT_NE(after_fail.find("state: failed\n"), std::string::npos);
  EXPECT_NE(after_fail.find(" failed: failed\n"), std::string::npos);

  // A finished agent stays finished and nothing more is written.
  EXPECT_FALSE(registry.set_status("agent:c"_agent, AgentStatus::kCompleted));
  // Comparing the whole file also catches an extra history line, which a search for the state line
  // would miss.
  EXPECT_EQ(status_text(child), after_fail);
  EXPECT_EQ(store().load_all()[0].status, AgentStatus::kFailed);
  EXPECT_EQ(registry.mailbox_status("agent:c"_agent), AgentStatus::kFailed);
}

// After the loop there are exactly 500 finished leaves, agent:f1000 to agent:f1499, created at 10
// to 509. Adding agent:f2000 makes 501, so one has to go, and agent:f1000 with the lowest creation
// time is the one. Eviction only touches memory: the roster still holds parent, kid, the 500 and
// the last one, 503 rows.
TEST_F(PersistentRegistryTest, TheFiveHundredAndFirstFinishedLeafEvictsTheOldest) {
  auto registry = attached();
  // Created at 0, the parent is older than all the leaves and would be evicted first if its child
  // did not hold it.
  registry.register_agent(sub_agent("agent:parent", "agent:root", AgentStatus::kCompleted, 0));
  // The kid is running, so it is not counted among the finished leaves.
  registry.register_agent(sub_agent("agent:kid", "agent:parent", AgentStatus::kRunning, 0));
  for (int i = 0; i < 500; ++i) {
    registry.register_agent(sub_agent("agent:f" + std::to_string(1000 + i), "agent:root",
                                      AgentStatus::kCompleted, 10 + i));
  }
  EXPECT_FALSE(registry.pruned());
  EXPECT_TRUE(registry.contains("agent:f1000"_agent));
  registry.register_agent(sub_agent("agent:f2000", "agent:root", AgentStatus::kCompleted, 9999));
  EXPECT_TRUE(registry.pruned());
  EXPECT_FALSE(registry.contains("agent:f1000"_agent));  // the oldest finished leaf
  EXPECT_TRUE(registry.contains("agent:f1001"_agent));
  EXPECT_TRUE(registry.contains("agent:parent"_agent));  // finished, but has a child
  EXPECT_EQ(stored_ids().size(), 503u);                  // the roster keeps every row
}

TEST_F(PersistentRegistryTest, WithoutAStoreNothingIsEvicted) {
  auto registry = AgentRegistry::single_agent();
  for (int i = 0; i < 505; ++i) {
    registry.register_agent(
        sub_agent("agent:f" + std::to_string(i), "agent:root", AgentStatus::kCompleted, i));
  }
  EXPECT_FALSE(registry.pruned());
  // The 505 registered agents plus the two built-in ones.
  EXPECT_EQ(registry.all().size(), 507u);
}

// A row is kept when following its parents ends at a row without a parent or at a registered
// agent. Here agent:root is not in the roster but is built in, so agent:kept is sound. Four rows
// fail: agent:dangling names an unknown parent, agent:orphaned hangs below it, and the two loop
// rows name each other. They are removed from the roster as well as left out of the registry.
TEST_F(PersistentRegistryTest, RehydrateKeepsSoundLineagesAndDropsTheRest) {
  // The capture has to be in place before rehydrate runs, as that is when the warning is logged.
  const testing::CapturedLog log;
  const auto roster = store();
  const std::vector<RosterRow> rows = {
      sub_agent("agent:kept", "agent:root", AgentStatus::kCompleted, 1),
      sub_agent("agent:chat", std::nullopt, AgentStatus::kCompleted, 2),
      sub_agent("agent:under-chat", "agent:chat", AgentStatus::kCompleted, 3),
      sub_agent("agent:dangling", "agent:ghost", AgentStatus::kCompleted, 4),
      sub_agent("agent:loop-a", "agent:loop-b", AgentStatus::kCompleted, 5),
      sub_agent("agent:loop-b", "agent:loop-a", AgentStatus::kCompleted, 6),
      sub_agent("agent:orphaned", "agent:dangling", AgentStatus::kCompleted, 7),
      // a child listed before its parent is still kept
      sub_agent("agent:early", "agent:late", AgentStatus::kCompleted, 0),
      sub_agent("agent:late", "agent:root", AgentStatus::kCompleted, 8),
  };
  // Written straight to the store, since these rows stand for what an earlier run left behind.
  for (const auto& row : rows) roster.upsert(row);
  auto registry = attached();
  registry.rehydrate(roster.load_all());
  for (const char* kept :
       {"agent:kept", "agent:chat", "agent:under-chat", "agent:early", "agent:late"}) {
    EXPECT_TRUE(registry.contains(protocol::AgentId(kept))) << kept;
  }
  for (const char* dropped : {"agent:dangling", "agent:loop-a", "agent:loop-b", "agent:orphaned"}) {
    EXPECT_FALSE(registry.contains(protocol::AgentId(dropped))) << dropped;
  }
  EXPECT_EQ(stored_ids(),
            (Ids{"agent:chat", "agent:early", "agent:kept", "agent:late", "agent:under-chat"}));
  bool warned = false;
  for (const auto& line : log.lines()) {
    warned |= line.find("dropped roster rows with dangling/cyclic lineage on rehydrate count=4") !=
              std::string::npos;
  }
  EXPECT_TRUE(warned);
}

TEST_F(PersistentRegistryTest, ARunningRowComesBackWithItsMailboxStateElseCanceled) {
  struct Case {
    std::string id;
    std::optional<std::string> mailbox_state;  // none: no status.md
    AgentStatus expected;
  };
  const Case cases[] = {
      {"agent:done", "completed", AgentStatus::kCompleted},
      {"agent:broke", "failed", AgentStatus::kFailed},
      {"agent:refused", "rejected", AgentStatus::kCanceled},
      {"agent:working", "working", AgentStatus::kCanceled},
      {"agent:silent", std::nullopt, AgentStatus::kCanceled},
  };
  const auto roster = store();
  for (const auto& c : cases) {
    const auto row = sub_agent(c.id, "agent:root");
    roster.upsert(row);
    if (c.mailbox_state) write_state(row, *c.mailbox_state);
  }
  auto registry = attached();
  registry.rehydrate(roster.load_all());
  for (const auto& c : cases) {
    // Rebuilding the row gives the same thread id as before, and so the same status file.
    const auto row = sub_agent(c.id, "agent:root");
    EXPECT_EQ(status_in(registry, row.id), c.expected) << c.id;
    // These agents have no children, so the subtree is the row itself. It shows that the settled
    // status was also written back to the roster.
    EXPECT_EQ(roster.load_subtree(row.id)[0].status, c.expected) << c.id;
    // The cancellation is recorded in the mailbox too, even for agent:silent, which had no status
    // file before.
    if (c.expected == AgentStatus::kCanceled) {
      EXPECT_NE(status_text(row).find(" canceled: canceled\n"), std::string::npos) << c.id;
    }
  }
}

TEST_F(PersistentRegistryTest, AdoptingSkipsRegisteredRowsAndSettlesTheRest) {
  const auto roster = store();
  roster.upsert(sub_agent("agent:root:T", std::nullopt, AgentStatus::kRunning, 1));
  roster.upsert(sub_agent("agent:kid", "agent:root:T", AgentStatus::kRunning, 2));
  auto registry = attached();
  // Registered as running before adoption. If adoption settled this row like the kid's, it would
  // come back canceled, so the running status below shows that it was skipped.
  registry.register_agent(sub_agent("agent:root:T", std::nullopt, AgentStatus::kRunning, 5));
  const auto loaded = roster.load_subtree("agent:root:T"_agent);
  registry.adopt_persisted(loaded);
  // By now the kid is registered as well, so both rows are skipped and the kid is listed once
  // among the children.
  registry.adopt_persisted(loaded);  // twice: nothing more
  const auto root = registry.get("agent:root:T"_agent);
  if (!root) FAIL() << "the root is not registered";
  EXPECT_EQ(root->status, AgentStatus::kRunning);
  EXPECT_EQ(root->created_at, 5);
  EXPECT_EQ(status_in(registry, "agent:kid"_agent), AgentStatus::kCanceled);
  EXPECT_EQ(registry_ids_of(registry.children("agent:root:T"_agent)), Ids{"agent:kid"});
}

TEST_F(PersistentRegistryTest, MailboxTargetsNeedAStoreAndARegisteredAgent) {
  auto bare = AgentRegistry::single_agent();
  bare.register_agent(sub_agent("agent:a", "agent:root"));
  // The task key is the agent's thread id and needs no store, unlike the result target and the
  // mailbox status.
  EXPECT_EQ(bare.acp_task_key("agent:a"_agent), sub_agent("agent:a", "agent:root").thread_id);
  EXPECT_FALSE(bare.acp_result_target("agent:a"_agent));
  EXPECT_FALSE(bare.mailbox_status("agent:a"_agent));

  auto registry = attached();
  registry.register_agent(sub_agent("agent:a", "agent:root"));
  EXPECT_FALSE(registry.acp_result_target("agent:nobody"_agent));
  const auto target = registry.acp_result_target("agent:a"_agent);
  if (!target) FAIL() << "a registered agent with a store has a result target";
  // The target exists before any result does, so reading gives nothing until the text has been
  // written through it.
  EXPECT_FALSE(registry.read_acp_result("agent:a"_agent));
  target->store.write_result(target->task_key, "result text");
  EXPECT_EQ(registry.read_acp_result("agent:a"_agent), "result text");
}

TEST_F(PersistentRegistryTest, StatusesSetTogetherFollowTheRuleOfEachChange) {
  auto registry = attached();
  const auto a = sub_agent("agent:a", "agent:root");
  const auto b = sub_agent("agent:b", "agent:root");
  const auto done = sub_agent("agent:done", "agent:root", AgentStatus::kCompleted);
  for (const auto& row : {a, b, done}) registry.register_agent(row);
  ASSERT_TRUE(registry.set_current_tool("agent:a"_agent, "fs_read"));
  // Read before the batch, so that the file can be compared with its earlier content afterwards.
  const std::string done_file = status_text(done);

  const auto changed = registry.set_statuses({{"agent:a"_agent, AgentStatus::kFailed},
                                              {"agent:done"_agent, AgentStatus::kFailed},
                                              {"agent:b"_agent, AgentStatus::kCompleted},
                                              {"agent:a"_agent, AgentStatus::kCanceled},
                                              {"agent:nobody"_agent, AgentStatus::kFailed}});
  // One answer per request, in request order. The first change to agent:a counts; its second finds
  // the agent already failed. agent:done was finished from the start, and agent:nobody is not
  // registered.
  EXPECT_EQ(changed, (std::vector<bool>{true, false, true, false, false}));
  const auto a_after = registry.get("agent:a"_agent);
  if (!a_after) FAIL() << "agent:a is not registered";
  EXPECT_EQ(a_after->status, AgentStatus::kFailed);
  EXPECT_FALSE(a_after->current_tool);
  EXPECT_EQ(status_in(registry, "agent:b"_agent), AgentStatus::kCompleted);

  std::map<std::string, AgentStatus> stored;
  for (const auto& row : store().load_all()) stored[row.id.str()] = row.status;
  EXPECT_EQ(stored["agent:a"], AgentStatus::kFailed);
  EXPECT_EQ(stored["agent:b"], AgentStatus::kCompleted);
  EXPECT_EQ(stored["agent:done"], AgentStatus::kCompleted);
  EXPECT_NE(status_text(a).find("state: failed\n"), std::string::npos);
  EXPECT_NE(status_text(a).find(" failed: failed\n"), std::string::npos);
  // The refused second change to agent:a must leave no trace in its history.
  EXPECT_EQ(status_text(a).find("canceled"), std::string::npos);
  EXPECT_NE(status_text(b).find(" completed: completed\n"), std::string::npos);
  EXPECT_EQ(status_text(done), done_file);  // a finished agent's file is left alone
}

// Two rounds over 24 agents start 48 threads, and each agent is the target of two of them.
// Whichever comes second must get false, run no callback and write nothing, so changes and
// callbacks both end at 24.
TEST_F(PersistentRegistryTest, AgentsEndingAtOnceEachEndOnceWithTheirEvents) {
  SharedAgentRegistry shared(attached());
  constexpr int kAgents = 24;
  std::vector<RosterRow> rows;
  for (int i = 0; i < kAgents; ++i) {
    rows.push_back(sub_agent("agent:h" + std::to_string(i), "agent:root"));
    shared.with([&](AgentRegistry& r) { r.register_agent(rows.back()); });
  }
  // Subscribed before the threads start, because events emitted earlier would not reach this
  // receiver.
  auto events = shared.subscribe();
  std::atomic<int> changed{0};
  std::atomic<int> callbacks{0};
  std::vector<std::thread> enders;
  // Two callers end each agent; only one of them may see it change.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kAgents; ++i) {
      // The index is captured by value, since the loop goes on changing it while the threads run.
      enders.emplace_back([&, i] {
        const protocol::AgentId id("agent:h" + std::to_string(i));
        const bool made =
            shared.set_status_together(id, AgentStatus::kCompleted, [&](AgentRegistry& r) {
              // Counted separately from the events, because the set of retired ids below would
              // hide a duplicate.
              ++callbacks;
              r.emit(protocol::AgentRetired{id.str()});
            });
        if (made) ++changed;
      });
    }
  }
  for (auto& ender : enders) ender.join();
  EXPECT_EQ(changed.load(), kAgents);
  EXPECT_EQ(callbacks.load(), kAgents);
  std::set<std::string> retired;
  // All threads have been joined, so every event is already queued and an empty receiver means the
  // end.
  while (auto event = events.try_recv()) {
    if (const auto* r = std::get_if<protocol::AgentRetired>(&*event)) retired.insert(r->agent_id);
  }
  EXPECT_EQ(retired.size(), static_cast<std::size_t>(kAgents));
  for (const auto& row : store().load_all()) {
    if (row.id.str().starts_with("agent:h")) {
      EXPECT_EQ(row.status, AgentStatus::kCompleted) << row.id;
    }
  }
  for (const auto& row : rows) {
    const auto text = status_text(row);
    EXPECT_NE(text.find("state: completed\n"), std::string::npos) << row.id;
    // One completed line: the second caller wrote nothing.
    EXPECT_EQ(text.find(" completed: completed\n"), text.rfind(" completed: completed\n"))
        << row.id;
  }
}

}  // namespace
}  // namespace tavolen::core::agents
