/*
 * Checks the registry in memory, with no store attached: its built-in agents, its walks up and
 * down the parent links, its rule that finished agents stay finished, its eviction order and its
 * events. Most tests start from a registry with the built-in agents, add rows through a small
 * builder and then compare answers with exact lists. The last test goes through the shared
 * wrapper, which passes the registry to a callback and hands events to subscribers.
 */
#include "core/agents/agent_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/id_literals.h"

namespace tavolen::core::agents {
namespace {

using namespace protocol::id_literals;
using AgentIds = std::vector<protocol::AgentId>;

// The status the registry holds for `id`, if it holds the agent.
std::optional<AgentStatus> status_of(const AgentRegistry& registry, const protocol::AgentId& id) {
  return registry.get(id).transform([](const RosterRow& row) { return row.status; });
}

// Label and thread id are derived from the id, so rows with different ids never share them. By
// default the agent is running and was created at 1.
RosterRow row(std::string_view id, std::optional<std::string_view> parent,
              AgentStatus status = AgentStatus::kRunning, std::int64_t created_at = 1) {
  RosterRow r;
  r.id = protocol::AgentId(id);
  if (parent) r.parent_id.emplace(*parent);
  r.status = status;
  r.label = "label of " + r.id.str();
  r.thread_id = protocol::ThreadId("thread of " + r.id.str());
  r.created_at = created_at;
  return r;
}

TEST(AgentRegistry, StartsWithTheSupervisorAndTheUser) {
  const auto registry = AgentRegistry::single_agent();
  const auto rows = registry.all();
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[0].id, "actor:user"_agent);  // sorted by id
  EXPECT_EQ(rows[0].label, "user");
  EXPECT_EQ(rows[1].id, "agent:root"_agent);
  EXPECT_EQ(rows[1].label, "supervisor");
  for (const auto& r : rows) {
    EXPECT_EQ(r.thread_id, protocol::ThreadId("main"));
    EXPECT_EQ(r.status, AgentStatus::kRunning);
    EXPECT_EQ(r.visibility, protocol::AgentVisibility::kVisible);
    EXPECT_EQ(r.created_at, 0);
    EXPECT_FALSE(r.parent_id || r.token_cap || r.flavor || r.current_tool);
  }
  // The built-in agents come from single_agent(); a registry made by the default constructor holds
  // none.
  EXPECT_TRUE(AgentRegistry().all().empty());
}

TEST(AgentRegistry, AnswersLineageChildrenAndSubtree) {
  auto registry = AgentRegistry::single_agent();
  registry.register_agent(row("agent:root:t1", std::nullopt));
  registry.register_agent(row("agent:b", "agent:root:t1"));
  registry.register_agent(row("agent:a", "agent:root:t1"));
  registry.register_agent(row("agent:a1", "agent:a"));
  // The parent of this row is never registered, and the next two rows name each other as parent.
  // Registration accepts both shapes, so the walks have to cope with them.
  registry.register_agent(row("agent:orphan", "agent:gone"));
  registry.register_agent(row("agent:x", "agent:y"));
  registry.register_agent(row("agent:y", "agent:x"));

  struct Case {
    protocol::AgentId id;
    AgentIds lineage;
    AgentIds subtree;
  };
  // Lineage starts at the agent itself and goes up, ending with an unregistered parent's id if
  // there is one: agent:orphan gives itself and agent:gone. Subtree includes the agent, is sorted
  // by id and holds registered agents only, so agent:unknown has a lineage of one but an empty
  // subtree.
  const Case cases[] = {
      {"agent:a1"_agent,
       {"agent:a1"_agent, "agent:a"_agent, "agent:root:t1"_agent},
       {"agent:a1"_agent}},
      {"agent:root:t1"_agent,
       {"agent:root:t1"_agent},
       {"agent:a"_agent, "agent:a1"_agent, "agent:b"_agent, "agent:root:t1"_agent}},
      {"agent:orphan"_agent, {"agent:orphan"_agent, "agent:gone"_agent}, {"agent:orphan"_agent}},
      {"agent:unknown"_agent, {"agent:unknown"_agent}, {}},
      // a cycle ends the walk
      {"agent:x"_agent, {"agent:x"_agent, "agent:y"_agent}, {"agent:x"_agent, "agent:y"_agent}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(registry.lineage(c.id), c.lineage) << c.id;
    EXPECT_EQ(registry.subtree(c.id), c.subtree) << c.id;
  }
  AgentIds children;
  for (const auto& child : registry.children("agent:root:t1"_agent)) children.push_back(child.id);
  EXPECT_EQ(children, (AgentIds{"agent:a"_agent, "agent:b"_agent}));
}

TEST(AgentRegistry, AFinishedAgentStaysFinishedUntilRegisteredAgain) {
  auto registry = AgentRegistry::single_agent();
  registry.register_agent(row("agent:a", "agent:root"));
  ASSERT_TRUE(registry.set_current_tool("agent:a"_agent, "shell_run"));
  // Setting running on a running agent counts as success and keeps the current tool, as the check
  // after it shows.
  EXPECT_TRUE(
      registry.set_status("agent:a"_agent, AgentStatus::kRunning));  // running again is fine
  const auto running = registry.get("agent:a"_agent);
  if (!running) FAIL() << "agent:a is not registered";
  EXPECT_EQ(running->current_tool, "shell_run");

  EXPECT_TRUE(registry.set_status("agent:a"_agent, AgentStatus::kCompleted));
  const auto completed = registry.get("agent:a"_agent);
  if (!completed) FAIL() << "agent:a is not registered";
  EXPECT_FALSE(completed->current_tool);  // cleared on leaving running
  EXPECT_FALSE(registry.set_status("agent:a"_agent, AgentStatus::kFailed));
  EXPECT_FALSE(registry.set_status("agent:a"_agent, AgentStatus::kRunning));
  // The tool cannot be set on a finished agent either, so nothing shows as in use after its end.
  EXPECT_FALSE(registry.set_current_tool("agent:a"_agent, "fs_read"));
  EXPECT_EQ(status_of(registry, "agent:a"_agent), AgentStatus::kCompleted);
  EXPECT_FALSE(registry.set_status("agent:unknown"_agent, AgentStatus::kCanceled));

  // Registering the same id replaces the finished row, and the agent can then be ended once more.
  registry.register_agent(row("agent:a", "agent:root"));
  EXPECT_EQ(status_of(registry, "agent:a"_agent), AgentStatus::kRunning);
  EXPECT_TRUE(registry.set_status("agent:a"_agent, AgentStatus::kCanceled));
}

TEST(AgentRegistry, EvictsTheOldestFinishedLeavesOnly) {
  // Made without the built-in agents, so the list of those left holds just the rows added here.
  AgentRegistry registry;
  registry.register_agent(row("agent:parent", std::nullopt, AgentStatus::kCompleted, 1));
  registry.register_agent(row("agent:child", "agent:parent", AgentStatus::kCompleted, 5));
  registry.register_agent(row("agent:old", std::nullopt, AgentStatus::kFailed, 2));
  registry.register_agent(row("agent:tie-b", std::nullopt, AgentStatus::kCanceled, 3));
  registry.register_agent(row("agent:tie-a", std::nullopt, AgentStatus::kCanceled, 3));
  registry.register_agent(row("agent:live", std::nullopt, AgentStatus::kRunning, 0));

  // The argument is the number of finished leaves that may stay. There are four, fewer than ten,
  // so nothing is removed and the pruned flag stays unset.
  EXPECT_EQ(registry.prune_terminal_leaves(10), 0U);
  EXPECT_FALSE(registry.pruned());
  // Leaves: child (5), old (2), tie-a (3), tie-b (3); the parent has a child
  // and the live one is running.
  EXPECT_EQ(registry.prune_terminal_leaves(2), 2U);
  EXPECT_TRUE(registry.pruned());
  AgentIds left;
  for (const auto& r : registry.all()) left.push_back(r.id);
  // Two of the four leaves had to go, oldest first and by id where the times are equal. That
  // removes agent:old (2) and then agent:tie-a (3), while agent:tie-b (3) and agent:child (5)
  // stay.
  EXPECT_EQ(left, (AgentIds{"agent:child"_agent, "agent:live"_agent, "agent:parent"_agent,
                            "agent:tie-b"_agent}));
}

TEST(AgentRegistry, PublishesOnlyToSubscribersThatExist) {
  SharedAgentRegistry shared(AgentRegistry::single_agent());
  // Emitted before anyone subscribes, so it must not turn up among the events read later.
  shared.emit(protocol::AgentRetired{"agent:lost"});
  auto events = shared.subscribe();
  shared.with(
      [](AgentRegistry& registry) { registry.register_agent(row("agent:a", "agent:root")); });
  shared.set_current_tool("agent:a"_agent, "fs_read");
  shared.set_current_tool("agent:unknown"_agent, "fs_read");  // no change, no event
  shared.emit_tool_started("agent:a"_agent, "use-1", "shell_run", nlohmann::json{{"cmd", "ls"}});
  shared.emit_tool_finished("agent:a"_agent, "use-1", "shell_run", "out", true);

  std::vector<nlohmann::json> seen;
  while (auto event = events.try_recv()) seen.push_back(protocol::to_json(*event));
  // Only the tool change, the start and the finish arrive. Registering agent:a after subscribing
  // publishes nothing.
  ASSERT_EQ(seen.size(), 3U);
  EXPECT_EQ(seen[0],
            (nlohmann::json{
                {"kind", "currentToolChanged"}, {"agentId", "agent:a"}, {"tool", "fs_read"}}));
  EXPECT_EQ(seen[1]["kind"], "toolStarted");
  EXPECT_EQ(seen[1]["input"], (nlohmann::json{{"cmd", "ls"}}));
  EXPECT_EQ(seen[2]["kind"], "toolFinished");
  EXPECT_EQ(seen[2]["isError"], true);
  // The start and finish events for shell_run are only published; they leave the current tool in
  // the row as it was set.
  EXPECT_EQ(
      shared.with([](const AgentRegistry& r) { return r.get("agent:a"_agent)->current_tool; }),
      "fs_read");
}

}  // namespace
}  // namespace tavolen::core::agents
