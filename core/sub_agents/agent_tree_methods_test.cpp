/*
 * Exercises agent_list, tasks_list, tasks_get and agent_message directly, without a connection or
 * a running turn. The fixture builds one dependency set over a fresh database and a temporary
 * folder: a persisted agent registry, a resource registry and a table of actors. Each test first
 * plants rows with tree_row and add, then calls a method and compares the whole answer or the
 * exact error. For messages, live puts a queue behind an agent and a registry subscription
 * collects events, so one test can follow a message to both places. Tests that need other
 * conditions copy the dependency set and change the copy, which still shares the registry with the
 * original.
 */
#include "core/sub_agents/agent_tree_methods.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <thread>
#include <utility>

#include "core/testing/db_fixture.h"
#include "protocol/id_literals.h"
#include "testing/temp_dir.h"

namespace tavolen::core::sub_agents {
namespace {

using namespace protocol::id_literals;

using agents::AgentStatus;
using agents::RosterRow;
using protocol::AgentId;
using storage::testing_support::FreshDbTest;
using Ids = std::vector<std::string>;

// Makes a running row unless told otherwise. The creation time also forms the thread id, so a row
// created at 7 has "thread-7", which tasks_get later answers as its task key. Rows given equal
// creation times therefore share a thread id.
RosterRow tree_row(std::string id, std::optional<std::string> parent, std::int64_t created_at,
                   AgentStatus status = AgentStatus::kRunning) {
  RosterRow r;
  r.id = AgentId(std::move(id));
  // Without a parent the row is the root of its own tree. A parent is only an id here: several
  // tests name "agent:root" without adding a row for it.
  if (parent) r.parent_id.emplace(*parent);
  r.status = status;
  r.label = "L";
  r.thread_id = protocol::ThreadId("thread-" + std::to_string(created_at));
  r.created_at = created_at;
  return r;
}

// Keeps the order of the answer, so comparing the result with an expected list checks the sorting
// as well as the membership.
Ids listed_ids(const jsonrpc::Value& answer) {
  Ids ids;
  for (const auto& agent : answer.at("agents"))
    ids.push_back(agent.at("agentId").get<std::string>());
  return ids;
}

class AgentTreeMethodsTest : public FreshDbTest {
 protected:
  void SetUp() override {
    // Must come first, since the roster store below dereferences the fixture's database.
    FreshDbTest::SetUp();
    auto registry = agents::AgentRegistry::single_agent();
    // Persistence is attached before the registry moves into its shared wrapper. The reload of
    // evicted agents and the result files of tasks_get both depend on it.
    registry.with_persistence(agents::RosterStore(temp_.path() / "acp", *db_));
    deps_.agents = std::make_shared<agents::SharedAgentRegistry>(std::move(registry));
    deps_.resources =
        std::make_shared<resources::SharedResourceRegistry>(resources::ResourceRegistry());
    // A turn that returns at once: these tests need the table of mailboxes, not any work done by a
    // turn.
    deps_.actors = std::make_shared<turns::TurnRegistry>(
        [](turns::TurnRequest) -> runtime::Awaitable<void> { co_return; });
  }
  void add(const RosterRow& row) {
    deps_.agents->with([&](agents::AgentRegistry& r) { r.register_agent(row); });
  }
  // A live actor queue for the agent; the receiver shows what reached it.
  runtime::Receiver<turns::AgentOp> live(const std::string& id) {
    // An empty executor is enough because the tests only poll with try_recv and never await the
    // channel. At most 8 messages fit.
    auto [sender, receiver] = runtime::channel<turns::AgentOp>(runtime::Executor{}, 8);
    deps_.actors->add_mailbox(AgentId(id), std::move(sender));
    // The move is needed: a structured binding is not moved implicitly on return.
    return std::move(receiver);
  }

  // Declared before deps_ and so destroyed after it, which keeps the folder in place while the
  // fixture's registry and its store are released.
  testing::TempDir temp_;
  AgentTreeDeps deps_;
};

TEST_F(AgentTreeMethodsTest, AgentListFiltersByVisibilityAndRootAndCountsOwnedResources) {
  add(tree_row("agent:root:T", std::nullopt, 1));
  auto hidden = tree_row("agent:h", "agent:root:T", 2);
  hidden.visibility = protocol::AgentVisibility::kHidden;
  add(hidden);
  // A visible agent below a hidden one. It must stay listed when hidden agents are dropped, since
  // hiding applies to the agent itself and not to its descendants.
  add(tree_row("agent:v", "agent:h", 3));
  add(tree_row("agent:other", "agent:root", 4));
  deps_.resources->with([](resources::ResourceRegistry& r) {
    r.record(resources::ResourceId::for_terminal(1), resources::ResourceKind::Terminal,
             protocol::AgentId("agent:v"));
    r.record(resources::ResourceId::for_file("/v/a.md"), resources::ResourceKind::File,
             protocol::AgentId("agent:v"));
  });
  struct Case {
    protocol::AgentListParams params;
    Ids expected;
  };
  // The first parameter picks a subtree, with its root included, and the second drops hidden
  // agents. Ids come back in text order, not by age: agent:other was created last but is listed
  // second. An unknown root gives an empty list, not an error.
  const Case cases[] = {
      {{}, {"agent:h", "agent:other", "agent:root:T", "agent:v"}},
      {{std::nullopt, true}, {"agent:other", "agent:root:T", "agent:v"}},
      {{AgentId("agent:h"), false}, {"agent:h", "agent:v"}},
      {{AgentId("agent:root:T"), true}, {"agent:root:T", "agent:v"}},
      {{AgentId("agent:nobody"), false}, {}},
  };
  for (const auto& c : cases) {
    const auto answer = agent_list(deps_, c.params);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(listed_ids(*answer), c.expected);
    // Unlike tasks_list, this answer carries no total.
    EXPECT_FALSE(answer->contains("total"));
  }
  // The indices below rest on the text order: 0 is agent:h, which owns nothing, and 3 is agent:v,
  // which owns one terminal and one file.
  const auto all = agent_list(deps_, {}).value();
  EXPECT_EQ(all["agents"][3]["ownedResourceCount"], 2);
  EXPECT_EQ(all["agents"][0]["ownedResourceCount"], 0);
  EXPECT_EQ(all["agents"][0]["visibility"], "hidden");
}

TEST_F(AgentTreeMethodsTest, TasksListPagesNewestFirstAndSkipsRoots) {
  // Created after every task, so it would head the newest-first list if roots were not skipped.
  add(tree_row("agent:root:T", std::nullopt, 100));
  for (int i = 1; i <= 9; ++i) {
    add(tree_row("agent:t" + std::to_string(i), "agent:root:T", i == 9 ? 8 : i));
  }
  struct Case {
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
    Ids expected;
  };
  // Each case gives the limit, then the offset. The full order is t9, t8, down to t1, so offset 7
  // leaves only t2 and t1 although 5 were asked for, and limit 2 with offset 1 gives t8 and t7. A
  // limit of 0 means an empty page, not an unlimited one, and an offset past the end is no error.
  const Case cases[] = {
      // t9 and t8 share a creation time: the larger id first.
      {5, 7, {"agent:t2", "agent:t1"}},
      {0, std::nullopt, {}},
      {std::nullopt,
       std::nullopt,
       {"agent:t9", "agent:t8", "agent:t7", "agent:t6", "agent:t5", "agent:t4", "agent:t3",
        "agent:t2", "agent:t1"}},
      {2, 1, {"agent:t8", "agent:t7"}},
      {3, 20, {}},
  };
  for (const auto& c : cases) {
    const auto answer = tasks_list(deps_, {std::nullopt, c.limit, c.offset}).value();
    EXPECT_EQ(listed_ids(answer), c.expected);
    // The total counts the tasks before paging, so it stays 9 even for an empty page.
    EXPECT_EQ(answer["total"], 9);
  }
}

TEST_F(AgentTreeMethodsTest, ListsBringEvictedAgentsBackFromTheRoster) {
  add(tree_row("agent:root:T", std::nullopt, 0));
  // The oldest of the 501 finished agents, which makes it the one evicted once the 500 below have
  // been added.
  add(tree_row("agent:old", "agent:root:T", 1, AgentStatus::kCompleted));
  for (int i = 0; i < 500; ++i) {
    add(tree_row("agent:f" + std::to_string(1000 + i), "agent:root", 10 + i,
                 AgentStatus::kCompleted));
  }
  // Guards the premise: if agent:old were still in memory, the lists below would prove nothing
  // about reloading.
  ASSERT_FALSE(deps_.agents->with(
      [](const agents::AgentRegistry& r) { return r.contains("agent:old"_agent); }));
  // No root: nothing is reloaded (the chat root and the 500 kept leaves).
  EXPECT_EQ(listed_ids(agent_list(deps_, {}).value()).size(), 501u);
  EXPECT_EQ(listed_ids(agent_list(deps_, {AgentId("agent:root:T"), false}).value()),
            (Ids{"agent:old", "agent:root:T"}));
  // The 500 leaves and agent:old make 501; the root is not a task.
  EXPECT_EQ(tasks_list(deps_, {}).value()["total"], 501);
}

TEST_F(AgentTreeMethodsTest, TasksGetAnswersTheCardAndTheResultFile) {
  add(tree_row("agent:c", "agent:root", 7));
  const auto unknown = tasks_get(deps_, {AgentId("agent:nobody")});
  ASSERT_FALSE(unknown.has_value());
  // The JSON-RPC code for invalid params: an unknown id is an error, not an empty answer.
  EXPECT_EQ(unknown.error().code, -32602);
  EXPECT_EQ(unknown.error().message, "unknown agent `agent:nobody`");

  // Nothing has been written yet, so the artifact names its file without any content, and the card
  // is left out rather than sent as null.
  EXPECT_EQ(tasks_get(deps_, {AgentId("agent:c")}).value(),
            (jsonrpc::Value{{"agentId", "agent:c"},
                            {"taskKey", "thread-7"},
                            {"artifact", {{"fileName", "result.md"}}}}));
  // Writing through the registry's own target puts the files under the same store and task key
  // that tasks_get reads.
  const auto target = deps_.agents->with(
      [](const agents::AgentRegistry& r) { return r.acp_result_target("agent:c"_agent); });
  if (!target) FAIL() << "agent:c has no result target";
  target->store.write_task_card(target->task_key, acp::TaskCard{"Check", {"g"}, std::nullopt});
  target->store.write_result(target->task_key, "all good");
  EXPECT_EQ(tasks_get(deps_, {AgentId("agent:c")}).value(),
            (jsonrpc::Value{{"agentId", "agent:c"},
                            {"taskKey", "thread-7"},
                            {"card", {{"taskTitle", "Check"}, {"goals", {"g"}}}},
                            {"artifact", {{"fileName", "result.md"}, {"content", "all good"}}}}));

  // This registry has no persistence, so the answer shrinks to the id and the task key, without
  // even the artifact's file name.
  AgentTreeDeps bare;
  bare.agents =
      std::make_shared<agents::SharedAgentRegistry>(agents::AgentRegistry::single_agent());
  bare.agents->with(
      [](agents::AgentRegistry& r) { r.register_agent(tree_row("agent:c", "agent:root", 7)); });
  EXPECT_EQ(tasks_get(bare, {AgentId("agent:c")}).value(),
            (jsonrpc::Value{{"agentId", "agent:c"}, {"taskKey", "thread-7"}}));
  EXPECT_EQ(tasks_get(AgentTreeDeps{}, {AgentId("agent:c")}).error().message, "no agent registry");
}

TEST_F(AgentTreeMethodsTest, MessageRefusalsComeInOrder) {
  add(tree_row("agent:root:T", std::nullopt, 1));
  add(tree_row("agent:kid", "agent:root:T", 2));
  add(tree_row("agent:grandkid", "agent:kid", 3));
  add(tree_row("agent:done", "agent:root:T", 4));
  // Added as running and then ended, as happens to a real agent.
  deps_.agents->with(
      [](agents::AgentRegistry& r) { r.set_status("agent:done"_agent, AgentStatus::kCompleted); });
  // Still running but without a mailbox, so it passes the finished check and fails only at the one
  // for a live turn.
  add(tree_row("agent:no-actor", "agent:root:T", 5));
  // Subscribed once the tree is complete, so that the final check sees only what the cases
  // themselves publish.
  auto events = deps_.agents->subscribe();
  const config::Config config(*db_);
  // The flag is stored in the database, but only this copy carries a config to read it through.
  // The cases using deps_ therefore get past the flag check.
  AgentTreeDeps flag_off = deps_;
  ASSERT_TRUE(config.set("flags.inapp_orchestrate", false).has_value());
  flag_off.config = config;

  struct Case {
    const AgentTreeDeps* deps;
    protocol::AgentMessageParams params;
    MessageOrigin origin;
    std::int64_t code;
    std::string message;
  };
  const auto connection = MessageOrigin::kConnection;
  // Where a request breaks several rules, its message shows which check comes first. The first
  // case has a malformed sender too, yet the flag answers. An agent is not in its own subtree, and
  // agent:root:U, which has no row, passes the endpoint checks and is refused for the subtree.
  const Case cases[] = {
      {&flag_off,
       {"agent:kid ", "x", "hi"},
       connection,
       -32600,
       "agent/message is disabled (flags.inapp_orchestrate = false)"},
      {&deps_,
       {" agent:kid", "agent:grandkid", "hi"},
       connection,
       -32602,
       "invalid sender endpoint: invalid endpoint id: \" agent:kid\""},
      {&deps_,
       {"agent:kid", "agent:grandkid", "hi"},
       connection,
       -32602,
       "invalid sender endpoint: a connection speaks only for the user's roots"},
      {&deps_,
       {"agent:root:T", "agent:x\n", "hi"},
       connection,
       -32602,
       "invalid recipient endpoint: invalid endpoint id: \"agent:x\\n\""},
      {&deps_,
       {"agent:root:T", "agent:root:T", "hi"},
       connection,
       -32602,
       "agent/message recipient agent:root:T is not in sender agent:root:T's subtree"},
      {&deps_,
       {"agent:root", "agent:kid", "hi"},
       connection,
       -32602,
       "agent/message recipient agent:kid is not in sender agent:root's subtree"},
      {&deps_,
       {"agent:root:U", "agent:kid", "hi"},
       connection,
       -32602,
       "agent/message recipient agent:kid is not in sender agent:root:U's subtree"},
      {&deps_,
       {"agent:root:T", "agent:done", "hi"},
       connection,
       -32602,
       "agent/message recipient agent:done has finished (no turn to receive it)"},
      {&deps_,
       {"agent:root:T", "agent:no-actor", "hi"},
       connection,
       -32602,
       "agent/message recipient agent:no-actor has no live turn to receive it"},
      // A sub-agent's own actor speaks under its real id: child to parent is
      // outside its subtree.
      {&deps_,
       {"agent:grandkid", "agent:kid", "up"},
       MessageOrigin::kAgent,
       -32602,
       "agent/message recipient agent:kid is not in sender agent:grandkid's subtree"},
  };
  for (const auto& c : cases) {
    const auto answer = agent_message(*c.deps, c.params, c.origin);
    ASSERT_FALSE(answer.has_value()) << c.message;
    EXPECT_EQ(answer.error().code, c.code) << c.message;
    EXPECT_EQ(answer.error().message, c.message);
  }
  EXPECT_FALSE(events.try_recv());  // nothing published on a refusal
}

TEST_F(AgentTreeMethodsTest, AMessageReachesTheLiveActorAndIsPublished) {
  add(tree_row("agent:root:T", std::nullopt, 1));
  add(tree_row("agent:kid", "agent:root:T", 2));
  add(tree_row("agent:grandkid", "agent:kid", 3));
  // Only agent:grandkid gets a mailbox; agent:kid has none, which matters for the last call of
  // this test.
  auto queue = live("agent:grandkid");
  auto events = deps_.agents->subscribe();
  ASSERT_EQ(agent_message(deps_, {"agent:root:T", "agent:grandkid", "look again"},
                          MessageOrigin::kConnection)
                .value(),
            jsonrpc::Value(nullptr));
  // Down the tree from a sub-agent's own actor works too.
  ASSERT_TRUE(
      agent_message(deps_, {"agent:kid", "agent:grandkid", "and this"}, MessageOrigin::kAgent)
          .has_value());
  const auto first = queue.try_recv();
  if (!first) FAIL() << "the first message never reached the live actor";
  // Refers into first, which must stay alive until the id is compared with the event's below.
  const auto& message = std::get<turns::agent_op::AgentMessage>(*first);
  EXPECT_EQ(message.from, "agent:root:T");
  EXPECT_EQ(message.body, "look again");
  EXPECT_EQ(message.kind, 5u);
  EXPECT_EQ(message.id.size(), 26u);
  const auto second = queue.try_recv();
  if (!second) FAIL() << "the second message never reached the live actor";
  EXPECT_EQ(std::get<turns::agent_op::AgentMessage>(*second).from, "agent:kid");
  const auto posted = events.try_recv();
  if (!posted) FAIL() << "the message was not published";
  const auto& event = std::get<protocol::AgentMessagePosted>(*posted);
  EXPECT_EQ(event.agent_id, "agent:root:T");
  EXPECT_EQ(event.to, "agent:grandkid");
  // The queued message and the published event carry one id, so the two can be matched.
  EXPECT_EQ(event.message_id, message.id);

  // Without a live-actor table the message is only published.
  AgentTreeDeps no_actors = deps_;
  // With the table present, agent:kid would be refused for having no live turn. Resetting the
  // copy's pointer leaves the table of deps_ as it was.
  no_actors.actors.reset();
  EXPECT_TRUE(
      agent_message(no_actors, {"agent:root:T", "agent:kid", "x"}, MessageOrigin::kConnection)
          .has_value());
}

// The registry's lock is held from the checks through the delivery and the
// event: a recipient that passed the checks cannot end before its message is
// queued. Its ending, tried at that very moment from another thread, finds
// the lock taken and comes after; a message sent after it is refused as
// finished.
TEST_F(AgentTreeMethodsTest, ARecipientCannotEndBetweenTheChecksAndTheDelivery) {
  add(tree_row("agent:root:T", std::nullopt, 1));
  add(tree_row("agent:kid", "agent:root:T", 2));
  auto queue = live("agent:kid");
  auto events = deps_.agents->subscribe();
  // Ends the agent in one step under the registry's lock: the mailbox goes and the status changes
  // together.
  const auto end_kid = [this](agents::AgentRegistry& r) {
    deps_.actors->remove_mailbox("agent:kid"_agent);
    r.set_status("agent:kid"_agent, AgentStatus::kCompleted);
  };
  // Empty until the hook has run, so the check below can tell a hook that never ran from an ending
  // that was turned away.
  std::optional<bool> ended_in_between;
  AgentTreeDeps racing = deps_;
  // Set only on the copy, so the late message sent through deps_ does not trigger another ending.
  racing.before_delivery = [&] {
    // Another thread, as an ending actor would be: it must not wait behind
    // this request, or the request and it would wait for each other.
    std::thread ending([&] { ended_in_between = deps_.agents->try_with(end_kid); });
    // Joining here keeps the request inside the hook until the attempt is over, and makes the
    // result visible to this thread.
    ending.join();
  };
  const auto answer =
      agent_message(racing, {"agent:root:T", "agent:kid", "in time"}, MessageOrigin::kConnection);
  ASSERT_EQ(ended_in_between, std::optional<bool>(false));
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(*answer, jsonrpc::Value(nullptr));
  const auto delivered = queue.try_recv();
  if (!delivered) FAIL() << "the message never reached the recipient";
  EXPECT_EQ(std::get<turns::agent_op::AgentMessage>(*delivered).body, "in time");
  const auto posted = events.try_recv();
  if (!posted) FAIL() << "the message was not published";
  EXPECT_EQ(std::get<protocol::AgentMessagePosted>(*posted).body, "in time");

  // The ending comes once the request has let go.
  ASSERT_TRUE(deps_.agents->try_with(end_kid));
  // Both the mailbox and the running status are gone by now; the finished check comes before the
  // one for a live turn, so its message is the answer.
  const auto late =
      agent_message(deps_, {"agent:root:T", "agent:kid", "too late"}, MessageOrigin::kConnection);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().message,
            "agent/message recipient agent:kid has finished (no turn to receive it)");
  // The message and event sent in time were taken out above, so anything found now would come from
  // the ending or the late request.
  EXPECT_FALSE(queue.try_recv());
  EXPECT_FALSE(events.try_recv());
}

}  // namespace
}  // namespace tavolen::core::sub_agents
