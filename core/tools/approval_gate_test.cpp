/*
 * Drives the gate from both ends: a test registers a call, keeps the waiter it gets back, answers
 * or cancels through the gate, and then reads what the waiter ended with. While a call should
 * still be waiting the tests look with `try_recv`, because `outcome` would block on it.
 * `pending()` then tells whether the entry itself is gone, which the waiter alone cannot show.
 */
#include "core/tools/approval_gate.h"

#include <gtest/gtest.h>

#include <thread>

#include "protocol/id_literals.h"
#include "runtime/runtime.h"

namespace tavolen::core::tools {
namespace {

using nlohmann::json;
using namespace protocol::id_literals;

// A JSON null, the default, stands for "no edit" and leaves `edited_input` absent, so this helper
// cannot build an approval whose edited input is null.
ApprovalDecision approve(json edited = nullptr) {
  if (edited.is_null()) return approval::Approve{};
  return approval::Approve{std::move(edited)};
}
ApprovalDecision decline(std::string reason) { return approval::Decline{std::move(reason)}; }

class ApprovalGateTest : public ::testing::Test {
 protected:
  // What the waiter ends with: its decision, or nullopt for a closed channel.
  // Only for waiters that have ended: a pending one would block.
  std::optional<ApprovalDecision> outcome(ApprovalWaiter& waiter) {
    return runtime_.block_on(waiter.recv());
  }

  runtime::Runtime runtime_{1};
  ApprovalGate gate_;
};

TEST_F(ApprovalGateTest, DeliversTheDecisionToTheRegisteredCallOnce) {
  auto waiter = gate_.register_call("agent:a"_agent, "tu_1");
  EXPECT_FALSE(waiter.try_recv().has_value()) << "nothing before the answer";

  EXPECT_TRUE(gate_.resolve("agent:a"_agent, "tu_1", approve(json{{"path", "b.md"}})));
  EXPECT_EQ(outcome(waiter), approve(json{{"path", "b.md"}}));
  // The first answer ended the registration, so this one finds no entry, and the waiter's decision
  // stays the approval.
  EXPECT_FALSE(gate_.resolve("agent:a"_agent, "tu_1", decline("late"))) << "already answered";
  EXPECT_EQ(gate_.pending(), 0u);
}

TEST_F(ApprovalGateTest, AnAnswerBeforeTheRegistrationIsNotKept) {
  // Neither form of lookup, with the agent id or without it, may leave anything behind for a later
  // registration to pick up.
  EXPECT_FALSE(gate_.resolve("agent:a"_agent, "tu_1", approve()));
  EXPECT_FALSE(gate_.resolve(std::nullopt, "tu_1", approve()));

  auto waiter = gate_.register_call("agent:a"_agent, "tu_1");
  EXPECT_FALSE(waiter.try_recv().has_value());
  EXPECT_EQ(gate_.pending(), 1u) << "the later registration still waits";
  EXPECT_TRUE(gate_.resolve("agent:a"_agent, "tu_1", decline("no")));
  EXPECT_EQ(outcome(waiter), decline("no"));
}

TEST_F(ApprovalGateTest, ASecondRegistrationClosesTheFirstWaiter) {
  auto first = gate_.register_call("agent:a"_agent, "tu_1");
  // The same key replaces the entry instead of adding one. The first sender goes with it, which is
  // why `outcome(first)` returns at once and the count stays at 1.
  auto second = gate_.register_call("agent:a"_agent, "tu_1");
  EXPECT_EQ(outcome(first), std::nullopt) << "closed";
  EXPECT_EQ(gate_.pending(), 1u);

  EXPECT_TRUE(gate_.resolve("agent:a"_agent, "tu_1", approve()));
  EXPECT_EQ(outcome(second), approve());
}

TEST_F(ApprovalGateTest, WithoutAnAgentIdOnlyAUniqueToolUseIdResolves) {
  auto of_a = gate_.register_call("agent:a"_agent, "tu_1");
  auto of_b = gate_.register_call("agent:b"_agent, "tu_1");
  auto other = gate_.register_call("agent:a"_agent, "tu_2");

  // "tu_1" waits under both agents, so a lookup by tool-use id alone has two candidates and must
  // take neither. Once agent b is answered below, the same call has one candidate left and
  // succeeds.
  EXPECT_FALSE(gate_.resolve(std::nullopt, "tu_1", approve())) << "ambiguous";
  EXPECT_FALSE(of_a.try_recv().has_value());
  EXPECT_FALSE(of_b.try_recv().has_value());
  EXPECT_EQ(gate_.pending(), 3u) << "both keep waiting";

  EXPECT_TRUE(gate_.resolve("agent:b"_agent, "tu_1", decline("b says no")));
  EXPECT_EQ(outcome(of_b), decline("b says no"));
  EXPECT_FALSE(of_a.try_recv().has_value());

  // Now the tool-use id names one waiting call.
  EXPECT_TRUE(gate_.resolve(std::nullopt, "tu_1", approve()));
  EXPECT_EQ(outcome(of_a), approve());
  // "tu_2" was registered under one agent only, so it needs no agent id.
  EXPECT_TRUE(gate_.resolve(std::nullopt, "tu_2", approve()));
  EXPECT_EQ(outcome(other), approve());
}

TEST_F(ApprovalGateTest, AnAgentIdMustMatchExactly) {
  auto waiter = gate_.register_call("agent:a"_agent, "tu_1");
  // Three near misses: another agent, an agent id that differs only in letter case, and a prefix
  // of the tool-use id.
  EXPECT_FALSE(gate_.resolve("agent:b"_agent, "tu_1", approve()));
  EXPECT_FALSE(gate_.resolve("agent:A"_agent, "tu_1", approve()));
  EXPECT_FALSE(gate_.resolve("agent:a"_agent, "tu_", approve()));
  EXPECT_FALSE(waiter.try_recv().has_value());
  EXPECT_EQ(gate_.pending(), 1u);
}

TEST_F(ApprovalGateTest, CancelClosesTheWaiterAndIgnoresUnknownKeys) {
  gate_.cancel("agent:a"_agent, "never registered");
  EXPECT_EQ(gate_.pending(), 0u);

  auto waiter = gate_.register_call("agent:a"_agent, "tu_1");
  gate_.cancel("agent:b"_agent, "tu_1");
  EXPECT_EQ(gate_.pending(), 1u) << "another agent's key";
  gate_.cancel("agent:a"_agent, "tu_1");
  EXPECT_EQ(outcome(waiter), std::nullopt);
  EXPECT_FALSE(gate_.resolve("agent:a"_agent, "tu_1", approve()));
}

TEST_F(ApprovalGateTest, AWaiterThatGaveUpLosesItsEntryAndTheAnswer) {
  { auto waiter = gate_.register_call("agent:a"_agent, "tu_1"); }
  // Dropping the waiter does not tell the gate. The entry stays until an answer takes it out, and
  // because the send then reaches nobody, `resolve` gives false although a key matched.
  EXPECT_EQ(gate_.pending(), 1u);
  EXPECT_FALSE(gate_.resolve("agent:a"_agent, "tu_1", approve()));
  EXPECT_EQ(gate_.pending(), 0u);
}

TEST_F(ApprovalGateTest, AWaitingTaskIsWokenFromAnotherThread) {
  auto waiter = gate_.register_call("agent:a"_agent, "tu_1");
  bool delivered = false;
  // The answer may come before or after the main thread starts to wait; both orders must give the
  // same decision. `delivered` is a plain bool, so it may be read only after the join.
  std::thread answering([&] { delivered = gate_.resolve(std::nullopt, "tu_1", decline("busy")); });
  const auto decision = outcome(waiter);
  answering.join();
  EXPECT_TRUE(delivered);
  EXPECT_EQ(decision, decline("busy"));
}

TEST_F(ApprovalGateTest, DroppingTheGateClosesEveryWaiter) {
  // Held by pointer so that the gate can be destroyed while its waiter lives on; the fixture's
  // gate would outlast the test body.
  auto gate = std::make_unique<ApprovalGate>();
  auto waiter = gate->register_call("agent:a"_agent, "tu_1");
  gate.reset();
  EXPECT_EQ(outcome(waiter), std::nullopt);
}

}  // namespace
}  // namespace tavolen::core::tools
