// The actors' mailboxes in the turn registry: delivery never waits and a
// live mailbox never refuses; a mailbox whose actor has ended is found out
// and removed by the next delivery, and the operation is given back.

#include "core/turns/turn_registry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "protocol/id_literals.h"
#include "runtime/runtime.h"

namespace tavolen::core::turns {
namespace {

using namespace protocol::id_literals;

TurnRegistry registry_without_turns() {
  return TurnRegistry([](TurnRequest) -> runtime::Awaitable<void> { co_return; });
}

AgentOp dispatch(int n) { return agent_op::Dispatch{"task " + std::to_string(n)}; }

std::string text_of(const AgentOp& op) { return std::get<agent_op::Dispatch>(op).text; }

TEST(ActorMailboxes, ALiveMailboxTakesEveryOperationInOrder) {
  runtime::Runtime runtime(1);
  TurnRegistry registry = registry_without_turns();
  auto [sender, receiver] = new_mailbox(runtime.executor());
  ASSERT_TRUE(registry.add_mailbox("agent:busy"_agent, std::move(sender)));
  // Far more than any actor is expected to leave queued.
  constexpr int kQueued = 20000;
  for (int n = 0; n < kQueued; ++n) {
    AgentOp op = dispatch(n);
    ASSERT_TRUE(registry.try_deliver("agent:busy"_agent, op)) << n;
  }
  for (int n = 0; n < kQueued; ++n) {
    auto op = receiver.try_recv();
    ASSERT_TRUE(op) << n;
    EXPECT_EQ(op.transform(text_of), std::optional<std::string>("task " + std::to_string(n)));
  }
}

TEST(ActorMailboxes, TheActorsEndIsFoundByTheNextDeliveryAndTheOperationGivenBack) {
  runtime::Runtime runtime(1);
  TurnRegistry registry = registry_without_turns();
  AgentOp never_started = dispatch(0);
  EXPECT_FALSE(registry.try_deliver("agent:none"_agent, never_started));
  EXPECT_EQ(text_of(never_started), "task 0");

  {
    auto [sender, receiver] = new_mailbox(runtime.executor());
    ASSERT_TRUE(registry.add_mailbox("agent:ended"_agent, std::move(sender)));
  }  // the actor dropped its end
  AgentOp first = dispatch(1);
  EXPECT_FALSE(registry.try_deliver("agent:ended"_agent, first));
  EXPECT_EQ(text_of(first), "task 1");
  EXPECT_FALSE(registry.mailbox("agent:ended"_agent)) << "the closed mailbox was removed";
  // The second finds no mailbox at all, and gives the operation back too.
  AgentOp second = dispatch(2);
  EXPECT_FALSE(registry.try_deliver("agent:ended"_agent, second));
  EXPECT_EQ(text_of(second), "task 2");
  EXPECT_FALSE(registry.mailbox("agent:ended"_agent));
}

}  // namespace
}  // namespace tavolen::core::turns
